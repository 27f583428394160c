#!/bin/sh
# Writes the sample content's interface, quest, party, PvP, pointer and voice sounds that the client
# names, each a short tone of the project's own tone tool at a pitch of its own, so that every sound
# the client plays can be heard and told apart:
#   tools/ogg_tone/sample_sounds.sh <kestrune_ogg_tone> <content folder>
set -eu
tone="$1"
content="$2"

write() {  # path seconds frequency [channels]
    mkdir -p "$content/$(dirname "$1")"
    "$tone" "$content/$1" "${4:-1}" 22050 "$2" "$3" 0.35
}

# The HUD's buttons and the gem level-up.
write "Audio/Sound Effects/UI/click_02_down.ogg" 0.06 880
write "Audio/Sound Effects/UI/click_02_up.ogg" 0.06 990
write "Audio/Sound Effects/UI/click_05_down.ogg" 0.06 660
write "Audio/Sound Effects/UI/click_05_up.ogg" 0.06 740
write "Audio/Sound Effects/Misc/Skill_Gem_Level_Button.ogg" 0.15 1175
# A passive skill allocated (or refunded) on the tree.
write "Audio/Sound Effects/UI/allocate_passive.ogg" 0.25 1047
write "Audio/Sound Effects/Misc/Skill_Gem_Up.ogg" 0.4 1319
write "Audio/Sound Effects/StereoLevelUp.ogg" 0.8 523 2
# Quests.
write "Audio/Sound Effects/Misc/Quest_State_Advance.ogg" 0.5 587
write "Audio/Sound Effects/Misc/Quest_State_Complete.ogg" 0.8 784
# The party.
write "Audio/Sound Effects/UI/Party_Note/Player_Invite.ogg" 0.3 698
write "Audio/Sound Effects/UI/Party_Note/Player_Joins.ogg" 0.3 831
write "Audio/Sound Effects/UI/Party_Note/Player_Leaves.ogg" 0.3 415
write "Audio/Sound Effects/UI/Party_Note/Declare_Hostile.ogg" 0.4 311
# PvP rounds and matches.
write "Audio/Sound Effects/UI/PVP/Start_Round.ogg" 0.5 440
write "Audio/Sound Effects/UI/PVP/End_Win.ogg" 0.6 880
write "Audio/Sound Effects/UI/PVP/End_Lose.ogg" 0.6 220
write "Audio/Sound Effects/UI/PVP/End_Draw.ogg" 0.6 330
write "Audio/Sound Effects/UI/PVP/Match_Win.ogg" 1.0 1047
write "Audio/Sound Effects/UI/PVP/Match_Lose.ogg" 1.0 175
# The round's countdown, one tone for each second left (5 down to 1), rising to the fight.
pitch=523
for second in 5 4 3 2 1; do
    write "Audio/Sound Effects/UI/PVP/Countdown_0$second.ogg" 0.3 $pitch
    pitch=$((pitch + 60))
done
# Trades: the other player accepted, the other offer changed, completed, ended otherwise.
write "Audio/Sound Effects/UI/Trade/AcceptTrade.ogg" 0.3 988
write "Audio/Sound Effects/UI/Trade/RemoveItem.ogg" 0.2 622
write "Audio/Sound Effects/UI/Trade/SuccessfulTrade.ogg" 0.6 1109
write "Audio/Sound Effects/UI/Trade/CancelTrade.ogg" 0.4 277
# An incoming whisper.
write "Audio/Sound Effects/UI/Whisper/Whisper_01.ogg" 0.25 1568
# A footstep of the characters' run (their sound events, which also stir the grass).
write "Audio/Sound Effects/CharacterSounds/Footstep.ogg" 0.08 196
# The harbour bell, the ambient sound its emitter rings now and then.
write "Audio/Sound Effects/Ambient/HarbourBell.ogg" 1.2 659
# The item on the pointer dropped, and an unarmed swing.
write "Audio/Sound Effects/ItemSounds/item_drop_small.ogg" 0.12 392
write "Audio/Sound Effects/WeaponSwinging/Unarmed/unarmed_06.ogg" 0.15 262
# The voices the tables name: the level-up line of each class and the NPCs' greetings.
write "Audio/Characters/LevelUp.ogg" 0.6 494
write "Audio/Characters/Wanderer/LevelUp.ogg" 0.6 554
write "Audio/Characters/Brute/LevelUp.ogg" 0.6 370
write "Audio/NPC/Greeting1.ogg" 0.5 349
write "Audio/NPC/Hello.ogg" 0.4 392
write "Audio/NPC/Welcome.ogg" 0.4 440
# Ortwin's spoken lines: the harbour talk for each class (the Brute's is Greeting1) and the quest's.
write "Audio/NPC/Harbour_Wanderer.ogg" 3.0 330
write "Audio/NPC/Harbour_Stalker.ogg" 3.0 370
write "Audio/NPC/Harbour_Mystic.ogg" 3.0 415
write "Audio/NPC/Harbour_Warden.ogg" 3.0 294
write "Audio/NPC/Harbour_Zealot.ogg" 3.0 262
write "Audio/NPC/Harbour_Trickster.ogg" 3.0 466
write "Audio/NPC/SafeHarbour.ogg" 4.0 523
# The Sound tab's samples: two voice lines for each class's folder.
pitch=300
for class in StrDexInt Str Dex Int StrDex StrInt DexInt; do
    write "Audio/Sound Effects/CharacterSounds/Vocal/$class/${class}_Grunt_01.ogg" 0.3 $pitch
    write "Audio/Sound Effects/CharacterSounds/Vocal/$class/${class}_Grunt_02.ogg" 0.3 $((pitch + 40))
    pitch=$((pitch + 25))
done
