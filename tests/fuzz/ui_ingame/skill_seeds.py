#!/usr/bin/env python3
"""Writes the hud_session seeds of the character panel and the skill chooser: the area, a local
player made by the server with three skills (one with two supports) at the ends of 32 bits, its
skills bar, then object changes of its stats and of its skill list (added, removed, updated).
Run from this folder: python3 skill_seeds.py"""
import struct

from seed_wire import text, type_hash, u8, u16, u32


def stats(pairs):
    return u16(len(pairs)) + b''.join(u16(s) + u32(v) for s, v in pairs)


def skill(sid, row, supports, own):
    return u16(sid) + u16(row) + u32(0) + u16(0) + u8(len(supports)) + b''.join(u16(s) for s in supports) + stats(own)


LEAST, MOST = -2**31, 2**31 - 1
HERO = 77
# The networked components of the local hero type: Positioned, Stats, Life, Animated,
# Pathfinding, Inventories, Actor, Player.
STATS, ACTOR = 1, 6
# Level rows of the actor tests' data: 0 a fireball (a percentage cost), 5 a melee level, 8 a
# spell, 9 a reservation.
SKILLS = [
    skill(1, 8, [5, 0], [(443, 1), (695, MOST), (692, LEAST), (7, MOST), (8, LEAST), (9, 3), (10, 4)]),
    skill(2, 0, [], [(796, MOST), (691, 1), (692, MOST)]),
    skill(3, 9, [], [(871, LEAST), (695, LEAST)]),
]


def area():
    return u8(10) + u32(0x1111) + text('inst') + u32(2) + u8(0) + u32(0) + u16(0) + u16(0)


def player():
    record = u8(0xF0) + u32(type_hash('Metadata/LocalHero')) + u32(HERO) + u8(0)
    record += u32(50) + u32(50) + u32(0) + bytes(4) + struct.pack('>f', 1.0)
    record += stats([(248, 100), (249, 100)])
    record += u32(0) + u32(100) + u32(0) + u8(0) + u32(100) + u32(0) + u8(0) + u32(0) + u32(0) + u8(0) + u32(0) + u8(1)
    record += u8(0) + u8(0)
    record += bytes([0xA0, 0, 0, 0]) + u8(1) + u8(len(SKILLS)) + b''.join(SKILLS)
    record += text('Seeded') + u8(4) + u32(1000) + u32(1) + bytes(192) + u8(0) + u32(0)
    return record + u8(12) + u32(HERO) + u16(0) + text('') + u32(0) + u8(0) + u8(0)


def skill_bar(ids):
    return u8(33) + b''.join(u16(i) for i in ids)


def stat_change(pairs):
    return u8(0xF1) + u32(HERO) + u8(STATS) + stats(pairs)


def skill_change(added, removed, updated):
    out = u8(0xF1) + u32(HERO) + u8(ACTOR) + bytes([0x10, 0, 0, 0]) + u8(len(added)) + u8(len(removed))
    out += b''.join(added) + b''.join(u16(i) for i in removed) + u8(len(updated))
    # A skill the list does not hold carries no stats block: its entry is the id alone (None).
    return out + b''.join(u16(i) + (stats(p) if p is not None else b'') for i, p in updated)


def write(name, chunk, body):
    with open('corpus/hud_session/' + name, 'wb') as f:
        f.write(bytes([chunk]) + body)


write('character_skills', 0, area() + player() + skill_bar([1, 2, 0, 3, 0, 0, 0, 0])
      + stat_change([(584, LEAST), (590, MOST), (587, 7), (7, MOST), (8, LEAST)])
      + skill_change([skill(4, 8, [], [(443, 1), (695, 1), (692, 12345)])], [2],
                     [(1, [(695, 1), (692, MOST), (7, LEAST)]), (3, [(871, MOST)]), (9, None)])
      + skill_bar([4, 1, 3, 0, 0, 0, 0, 0]))
write('character_skills_split', 7, area() + player() + skill_bar([1, 2, 3, 0, 0, 0, 0, 0])
      + skill_change([], [], [(1, [(695, LEAST), (692, 9)]), (2, [(796, LEAST)])]))
