/*
 * Drives the character creation and deletion screens through simulated keys, clicks and frames,
 * mostly against a login peer run by the test, and checks what the player sees and what is sent.
 * Sample tables and the real screen layouts go into a data pack, and a stack is set up with a
 * selection screen at the bottom, so a closed screen has somewhere to return to. A typical test
 * logs in, pushes its screen, acts on it, reads the request at the peer, then pumps the session
 * until the answer has changed the screen. Time is fed in by hand, to the screens as milliseconds
 * and to the sound tests as rendered audio. Teardown order matters: screens leave the stack before
 * the scene, sound device or data pack they use is destroyed.
 */
#include "states/front_end/create_character_state.h"
#include "states/front_end/delete_character_state.h"

#include <cryptopp/sha.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

#include "settings/client_settings.h"
#include "audio/loopback_audio.h"
#include "audio/ogg_writer.h"
#include "audio/sound_system.h"
#include "audio/stream.h"
#include "data/all_tables.h"
#include "data/level_tables.h"
#include "front_end_screen.h"
#include "platform/input/input_queue.h"
#include "platform/window/clipboard.h"
#include "states/front_end/front_end_controls.h"
#include "states/front_end/pre_game_host.h"
#include "tests/fixtures/data/sample_data.h"
#include "tests/fixtures/data/table_writer.h"
#include "ui/controls/standard/button.h"
#include "ui/controls/standard/combo_box.h"
#include "ui/controls/standard/frame.h"
#include "ui/controls/standard/text_box.h"
#include "ui/controls/style_variables.h"
#include "utility/string_conversion.h"
#include "wire.h"

namespace
{
    namespace fs = std::filesystem;
    using States::CreateCharacterState;
    using States::DeleteCharacterState;
    using States::FrontEndControls::GetText;

    // Computes the expected digest apart from the screen's own code: SHA-256 over the text's
    // UTF-16 units as bytes, with no length and no terminator.
    std::vector<std::uint8_t> LeaguePasswordDigest(const std::wstring& text)
    {
        std::vector<std::uint8_t> units;
        for (char16_t unit : Utility::ToUtf16(text))
        {
            // Low byte first, whatever the machine's byte order. U+00E4 gives E4 00, and U+1F600
            // becomes the pair D83D DE00 and so the bytes 3D D8 00 DE.
            units.push_back(static_cast<std::uint8_t>(unit & 0xFF));
            units.push_back(static_cast<std::uint8_t>(unit >> 8));
        }
        std::vector<std::uint8_t> digest(CryptoPP::SHA256::DIGESTSIZE);
        CryptoPP::SHA256().CalculateDigest(digest.data(), units.data(), units.size());
        return digest;
    }

    // The sample content's backend-error texts, so that the peer's codes show what a player reads.
    std::vector<std::pair<std::wstring, std::wstring>> ContentBackendErrors()
    {
        // A file that can't be opened gives no rows and no error here; the first BackendText call
        // then throws from at().
        std::ifstream in(std::string(KESTRUNE_CONTENT_DIR) + "/tables/BackendErrors.tsv");
        std::vector<std::pair<std::wstring, std::wstring>> rows;
        std::string line;
        for (int n = 0; std::getline(in, line); ++n)
        {
            const std::size_t tab = line.find('\t');
            if (n < 2 || tab == std::string::npos)
                continue;  // the table name and the header
            rows.emplace_back(Utility::ToWideString(line.substr(0, tab)), Utility::ToWideString(line.substr(tab + 1)));
        }
        return rows;
    }

    // Codes count from 1, so code 1 is the first row and the rows must stand in code order without
    // gaps. Code 0 wraps to the largest unsigned value and at() throws instead of returning a
    // wrong text.
    std::wstring BackendText(std::uint8_t code) { return ContentBackendErrors().at(code - 1u).second; }

    // A waiting state that only takes its place on the stack.
    class WaitingDouble : public States::State
    {
    public:
        WaitingDouble() : State(L"WaitingState", false, false, true) {}
    };

    // The selection screen as the deletion screen asks it.
    class SelectionScreenDouble : public States::State, public States::SelectedCharacterAccess
    {
    public:
        SelectionScreenDouble() : State(L"SelectCharacterState", false, false, false) {}
        // Read from the field at the time of the call, so a test can change the name between two
        // visits or between two presses of Delete.
        std::wstring GetSelectedCharacterName() const override { return selected; }
        std::wstring selected;
    };

    // Stands in for the 3D scene: it records the class choices it is told of and lets a test set
    // the highlighted class directly, with no picking by mouse position.
    class ClassSceneDouble : public States::ClassChoiceScene
    {
    public:
        void SelectClass(int classId) override { selections.push_back(classId); }
        void HighlightClass(int classId) override { highlighted = classId; }
        int GetHighlightedClass() const override { return highlighted; }
        std::vector<int> selections;
        // The classes are 0 to 6, so 7 means none. The screen uses the same value both ways: it
        // highlights 7 over empty space and selects 7 to deselect.
        int highlighted = 7;
    };

    // The flags go into the first flag byte. In these tests 1 makes a league hardcore and 2 gives
    // it a password, so the default of 0 is a plain open league.
    Network::LeagueRecord TestLeague(const std::wstring& name, const std::wstring& description = L"", std::uint8_t flags = 0)
    {
        Network::LeagueRecord league;
        league.name = name;
        league.description = description;
        league.flags[0] = flags;
        return league;
    }

    class CharacterScreenTest : public FrontEndTest::ScreenTest
    {
    protected:
        CharacterScreenTest()
        {
            area = new UI::Controls::Standard::Frame();
            Top().children.Append(area);
            area->SetSizeXY(2560.0f, 1600.0f);
            area->SetScaleMode(UI::Controls::kScaleBoth);
            // The class-name lookup is built from this test's tables when first needed.
            Data::ResetCharacterAndLevelTables();
            // The pack must be in place before a screen is pushed, because the layout and the
            // class names are read from it. A test may call UsePack again with changed files
            // before it opens its screen.
            UsePack(Files());
            waiting = std::make_shared<WaitingDouble>();
            selection = std::make_shared<SelectionScreenDouble>();
            stack.Register(waiting);
            stack.Register(selection);
            stack.PushState(selection);
        }
        // The states go first, while the pack and the controls still exist, then the registry's
        // references to them. The cached lookups are dropped last, so the next test can't read
        // names from this test's tables.
        ~CharacterScreenTest() override
        {
            stack.PopStates(stack.GetStateCount());
            stack.registry.clear();
            pack_.reset();
            Data::ResetCharacterAndLevelTables();
        }

        // Builds a fresh set at each call and touches no fixture member, so a test can change its
        // own copy, for example replace a table or edit a layout, and pass it to UsePack.
        static Data::Testing::DataFiles Files()
        {
            Data::Testing::DataFiles files = Data::Testing::SampleDataFiles();
            {
                Data::Testing::TableWriter characters(Data::Characters_Row::kLayout);
                const wchar_t* names[] = {L"Wanderer", L"Brute", L"Stalker", L"Mystic", L"Warden", L"Zealot", L"Trickster"};
                for (int i = 0; i < 7; ++i)
                {
                    // The row id and ClassNumber come from the same index, so overlay 2, class
                    // number 2 and the name Stalker all belong together in the tests below.
                    const std::wstring id = CreateCharacterState::ClassRowId(i);
                    const std::wstring description = std::wstring(L"The ") + names[i] + L" fights.";
                    characters.AddRow()
                        .Set(L"Id", Data::Testing::FieldValue{id})
                        .Set(L"Name", names[i])
                        .Set(L"ClassNumber", i)
                        .Set(L"Description", Data::Testing::FieldValue{description});
                }
                files[Data::Characters_Row::kLayout.Path()] = characters.Write();
            }
            {
                Data::Testing::TableWriter errors(Data::BackendErrors_Row::kLayout);
                for (const auto& [id, text] : ContentBackendErrors())
                    errors.AddRow().Set(L"Id", Data::Testing::FieldValue{id}).Set(L"Text", Data::Testing::FieldValue{text});
                files[Data::BackendErrors_Row::kLayout.Path()] = errors.Write();
            }
            // The layouts are the real content files, so a control renamed there shows up in these
            // tests as a missing control.
            for (const wchar_t* layout : {CreateCharacterState::kLayoutPath, DeleteCharacterState::kLayoutPath, L"Metadata/UI/named_colours.txt"})
                files[layout] = FrontEndTest::ContentFile(layout);
            return files;
        }
        void UsePack(const Data::Testing::DataFiles& files)
        {
            // The old pack is destroyed before the new one is built. Assignment alone would
            // construct the new pack while the old one still lived.
            pack_.reset();
            pack_ = std::make_unique<Data::Testing::DataPack>(files);
        }

        // Starts the login peer in account mode and logs in to its account.
        void LogInToPeer()
        {
            // On return the session is secured and logged in as tester, and the peer's queue of
            // received messages has been read up to that point.
            Peers::LoginServer::Options options;
            options.account = Peers::LoginServer::Options::Account{L"tester", L"secret"};
            server = std::make_unique<Peers::LoginServer>(options);
            session->Connect(L"127.0.0.1", std::to_wstring(server->Port()));
            ASSERT_TRUE(Pump([&] { return session->GetState() == Sessions::LoginSession::State::Secured; }));
            // Takes the message sent before the login off the peer's queue, as the last line of
            // this method does with the login itself. A test's first NextMessage then returns its
            // own request and not one of these.
            ASSERT_TRUE(server->NextMessage());
            std::optional<std::uint8_t> status;
            session->OnLoginResult.SubscribeFunctor([&](std::uint8_t code, const Sessions::Digest&) { status = code; });
            session->SendLogin(L"tester", Sessions::ComputePasswordDigest(L"secret"), false);
            ASSERT_TRUE(Pump([&] { return status.has_value(); }));
            ASSERT_EQ(*status, 0);
            ASSERT_TRUE(server->NextMessage());
        }

        // A press and release at a point of the screen, after a move there when asked.
        void ClickAt(int x, int y, bool move = true)
        {
            // Without the move the press reaches the screen with the scene's highlight as the test
            // set it. With the move, the screen first updates the highlight for that point, which
            // over empty space clears it.
            ScreenTest::Frame();
            const Platform::LParam point = Platform::MakePointParam(x, y);
            if (move)
                Message(Platform::Message::kMouseMove, 0, point);
            Message(Platform::Message::kLeftButtonDown, 1, point);
            Message(Platform::Message::kLeftButtonUp, 0, point);
        }

        std::unique_ptr<Data::Testing::DataPack> pack_;
        UI::Controls::Standard::Frame* area = nullptr;
        std::shared_ptr<WaitingDouble> waiting;
        std::shared_ptr<SelectionScreenDouble> selection;
    };

    // --- Creation ---------------------------------------------------------------------------------

    class CreateCharacterTest : public CharacterScreenTest
    {
    protected:
        // The services replace what the screen would take from the running game: voices, the
        // scene, the clock and the settings file. The lambdas hold this fixture, so the screen
        // must not outlive it on the stack.
        CreateCharacterTest()
        {
            CreateCharacterState::Services services;
            // A null line keeps the screen silent, so these tests need no sound device. The voice
            // fixture further down leaves this service unset.
            services.openLine = [](const std::wstring&) { return nullptr; };
            services.scene = [this] { return &scene; };
            services.tickCount = [this] { return ticks; };
            services.markCreationDone = [this] {
                ++creationsMarked;
                return true;
            };
            state = std::make_shared<CreateCharacterState>(stack, services);
            state->SetUIArea(ui.get(), area);
            state->SetLoginSession(session);
            stack.Register(state);
        }
        // The screen leaves before the scene double it talks to.
        ~CreateCharacterTest() override { stack.PopStates(stack.GetStateCount()); }
        // The usual pair of leagues: an open Default and a hardcore one with a description, with
        // Default asked for.
        void Open() { Open({TestLeague(L"Default"), TestLeague(L"Hardcore", L"Dies once.", 1)}); }
        void Open(const std::vector<Network::LeagueRecord>& leagues)
        {
            // The push comes first because entering builds the controls that the league list then
            // fills.
            stack.PushState(state);
            state->SetLeagues(L"Default", leagues);
            Frame();
        }
        // Moves the clock that the tickCount service returns by the same amount it passes as
        // elapsed time, so both views of time agree. It calls the creation screen directly, on the
        // stack or not, and then runs the base fixture's frame.
        void Frame(std::uint32_t ms = 16)
        {
            ticks += ms;
            state->FrameMove(ticks, ms);
            ScreenTest::Frame();
        }
        void TypeName(const std::wstring& name)
        {
            // The typed characters go to the focused control, and a click on an overlay or
            // elsewhere may have moved the focus away from the name box.
            ui->SetFocus(state->GetNameBox());
            Type(name);
        }

        ClassSceneDouble scene;
        std::uint32_t ticks = 1000;
        int creationsMarked = 0;
        std::shared_ptr<CreateCharacterState> state;
    };

    // The overlays are required on entry and the screen throws without one; the league box is
    // optional and its absence must not stop the visit, the key handling or the message line.
    TEST_F(CreateCharacterTest, TheScreenNeedsEveryClassOverlayButGoesOnWithoutOtherControls)
    {
        // Takes a control away by renaming its id in the layout text, which leaves the rest of the
        // layout as it was. An id that isn't in the layout fails the expectation, and replace then
        // throws for the position npos.
        auto withoutControl = [](const std::wstring& id) {
            auto files = Files();
            std::vector<std::uint8_t>& bytes = files[CreateCharacterState::kLayoutPath];
            std::wstring text;
            // Starts at 2 to step over the byte-order mark and joins each pair of bytes low byte
            // first.
            for (std::size_t i = 2; i + 1 < bytes.size(); i += 2)
                text.push_back(static_cast<wchar_t>(bytes[i] | (bytes[i + 1] << 8)));
            const std::size_t at = text.find(L"id = " + id + L";");
            EXPECT_NE(at, std::wstring::npos) << Utility::ToNarrowString(id);
            // The 5 is the length of "id = ", so the closing semicolon is not replaced.
            text.replace(at, 5 + id.size(), L"id = renamed_" + id);
            files[CreateCharacterState::kLayoutPath] = Fixtures::Utf16Text(text);
            return files;
        };

        // The exception leaves the state on the stack although its entry failed, so the test takes
        // it off by hand below. The message names the class by its table name, not by the id of
        // the overlay.
        UsePack(withoutControl(L"class_overlay_Int"));
        try
        {
            stack.PushState(state);
            FAIL() << "entered without the Int overlay";
        }
        catch (const std::runtime_error& e)
        {
            EXPECT_STREQ(e.what(), "Missing overlay for class \"Mystic\"");
        }
        // Nothing of the failed visit is left: no controls, no key handler.
        stack.stack.pop_back();
        EXPECT_EQ(area->children.Size(), 0u);
        EXPECT_EQ(state->GetNameBox(), nullptr);
        // An Escape that still reached the failed screen would ask for a pop, and the frame after
        // it would take the selection screen off the stack.
        Key(27, 0x1B);
        Frame();
        EXPECT_EQ(stack.GetTopState(), selection);

        // SetLeagues runs inside Open with no box to fill. Enter and Escape must still work after
        // that.
        UsePack(withoutControl(L"league_combobox"));
        Open();
        EXPECT_EQ(state->GetLeagueBox(), nullptr);
        ASSERT_NE(state->GetNameBox(), nullptr);
        Key(13, L'\r');
        EXPECT_EQ(GetText(state->GetMessage()), L"No Class Selected");
        Key(27, 0x1B);
        Frame();
        EXPECT_EQ(stack.GetTopState(), selection);
    }

    // Covers both ways of going past the limit, since a typed character and a pasted run are
    // undone differently.
    TEST_F(CreateCharacterTest, TheNameKeepsAtMostTwentyThreeCharacters)
    {
        Open();
        UI::Controls::Standard::TextBox* name = state->GetNameBox();
        ASSERT_NE(name, nullptr);
        EXPECT_EQ(ui->GetFocusedControl(), name) << "the name box takes the focus on Enter";
        Type(L"abcdefghijklmnopqrstuvw");
        EXPECT_EQ(name->GetText(), L"abcdefghijklmnopqrstuvw");
        Type(L"x");
        EXPECT_EQ(name->GetText(), L"abcdefghijklmnopqrstuvw") << "a typed 24th character is removed";

        // A paste that would pass 23 loses the whole pasted run, one that fits is kept.
        name->SetText(L"abcdefghijklmnopqrst");
        // Puts the caret at the end, so the paste appends to the 20 characters set just before.
        Key(35);  // End
        // Plays Ctrl+V as the window would deliver it. Control is marked as held in the keyboard
        // state, and the character sent is 'V' - 'A' + 1 = 22, the control code for Ctrl+V. The
        // state is cleared afterwards, or the letter typed later would count as a Ctrl
        // combination.
        auto paste = [&](const std::u16string& text) {
            Platform::GetLocalClipboard().SetText(text);
            Platform::KeyboardState::Keys keys{};
            keys[Platform::Key::kControl] = 0x80;
            Platform::GetKeyboardState().Set(keys);
            Message(Platform::Message::kKeyDown, 'V', 1);
            Message(Platform::Message::kChar, 'V' - 'A' + 1, 1);
            Message(Platform::Message::kKeyUp, 'V', static_cast<Platform::LParam>(0xC0000001u));
            Platform::GetKeyboardState().Set({});
        };
        // 20 + 4 = 24 is over the limit, so none of the four stay, not even the three that would
        // fit. 20 + 3 = 23 just fits.
        paste(u"1234");
        EXPECT_EQ(name->GetText(), L"abcdefghijklmnopqrst");
        paste(u"123");
        EXPECT_EQ(name->GetText(), L"abcdefghijklmnopqrst123");
        Type(L"y");
        EXPECT_EQ(name->GetText(), L"abcdefghijklmnopqrst123");
    }

    TEST_F(CreateCharacterTest, ClassesAreChosenOverTheSceneAndWithoutOneNothingIsSent)
    {
        // With a logged-in session a request could be sent, so the silence checked at the end
        // comes from the missing class and not from a missing connection.
        LogInToPeer();
        Open();
        TypeName(L"Hero");
        Key(13, L'\r');
        EXPECT_EQ(GetText(state->GetMessage()), L"No Class Selected");
        EXPECT_EQ(stack.GetTopState(), state) << "no waiting state";

        UI::Controls::Element* dex = state->GetOverlay(2);
        ASSERT_NE(dex, nullptr);
        Click(*dex);
        EXPECT_EQ(state->GetSelectedOverlay(), dex);
        EXPECT_FALSE(dex->IsEnabled()) << "the chosen class takes no more clicks";
        EXPECT_EQ(scene.selections, std::vector<int>{2});
        // The class's name fades in over 0.4 s, outlined.
        Frame(200);
        // Two frames of 200 ms make the 0.4 s of the fade, at which point the alpha, the first
        // number of the outline colour, has reached 255.
        Frame(200);
        EXPECT_EQ(GetText(state->GetClassNameLabel()), L"<outlinecolour:argb(255,0,0,0)>{Stalker}");
        EXPECT_EQ(GetText(state->GetClassDescriptionLabel()), L"<outlinecolour:argb(255,0,0,0)>{The Stalker fights.}");

        // A click on the form keeps the class; on the empty scene with a class highlighted too; on
        // the empty scene with none highlighted it deselects.
        Click(*state->GetMainFrame());
        EXPECT_EQ(state->GetSelectedOverlay(), dex);
        // Set by hand and clicked without a mouse move, because a move over empty space would put
        // the highlight back to 7 before the press.
        scene.highlighted = 3;
        ClickAt(100, 100, false);
        EXPECT_EQ(state->GetSelectedOverlay(), dex);
        ClickAt(100, 100);
        EXPECT_EQ(scene.highlighted, 7) << "moving over empty space drops the highlight";
        EXPECT_EQ(state->GetSelectedOverlay(), nullptr);
        EXPECT_TRUE(dex->IsEnabled());
        // Deselecting is told to the scene as class 7. The clicks in between, on the form and with
        // class 3 highlighted, added no entry.
        EXPECT_EQ(scene.selections, (std::vector<int>{2, 7}));
        EXPECT_EQ(GetText(state->GetClassNameLabel()), L"");
        // The name typed at the start is still there, so the missing class is again what stops the
        // request.
        ui->SetFocus(state->GetNameBox());
        Key(13, L'\r');
        EXPECT_EQ(GetText(state->GetMessage()), L"No Class Selected");
        // Waits 200 ms, since a request wrongly sent might take a moment to reach the peer.
        EXPECT_FALSE(server->NextMessage(std::chrono::milliseconds(200))) << "nothing was sent";
    }

    // The characters table here holds class 1 alone. Class 6 can still be chosen but gets empty
    // braces for its texts, and choosing class 1 afterwards shows its name again.
    TEST_F(CreateCharacterTest, AClassWithoutItsTableRowShowsWithoutNameOrDescription)
    {
        auto files = Files();
        Data::Testing::TableWriter characters(Data::Characters_Row::kLayout);
        characters.AddRow().Set(L"Id", Data::Testing::FieldValue{CreateCharacterState::ClassRowId(1)}).Set(L"Name", L"Brute").Set(L"ClassNumber", 1);
        files[Data::Characters_Row::kLayout.Path()] = characters.Write();
        UsePack(files);
        Open();
        Click(*state->GetOverlay(6));
        // One frame of 500 ms is longer than the 0.4 s fade, so the texts are at full strength.
        Frame(500);
        EXPECT_EQ(state->GetSelectedOverlay(), state->GetOverlay(6));
        EXPECT_EQ(GetText(state->GetClassNameLabel()), L"<outlinecolour:argb(255,0,0,0)>{}");
        EXPECT_EQ(GetText(state->GetClassDescriptionLabel()), L"<outlinecolour:argb(255,0,0,0)>{}");
        Click(*state->GetOverlay(1));
        Frame(500);
        EXPECT_EQ(GetText(state->GetClassNameLabel()), L"<outlinecolour:argb(255,0,0,0)>{Brute}");
    }

    // Runs the whole exchange once per password on the same session, so it also checks that the
    // screen can be opened again after a success.
    TEST_F(CreateCharacterTest, CreateSendsTheRequestWithTheLeaguePasswordDigest)
    {
        LogInToPeer();
        struct Case
        {
            std::wstring password;
            std::vector<std::uint8_t> digest;
        };
        // The second password leaves ASCII and the 16-bit range: its five characters become six
        // UTF-16 units, as the last one needs a pair, and 12 bytes go into the digest.
        const Case cases[] = {{L"", std::vector<std::uint8_t>(32, 0)},
                              {L"p\u00e4ss\U0001F600", LeaguePasswordDigest(L"p\u00e4ss\U0001F600")}};
        for (const Case& c : cases)
        {
            Open({TestLeague(L"Default"), TestLeague(L"Friends", L"Ours.", 2)});
            state->GetLeagueBox()->SelectByText(L"Friends");
            // Selecting in code is followed by the event raised by hand, so the screen's handler
            // runs as it would after a player's choice and shows the password frame.
            state->GetLeagueBox()->RaiseSelectionChanged();
            ASSERT_TRUE(state->GetPasswordFrame()->IsVisible());
            state->GetPasswordBox()->SetText(c.password);
            Click(*state->GetOverlay(5));
            // The length in the name keeps the two characters apart, as the peer refuses a name
            // that is already taken.
            TypeName(L"Zed" + std::to_wstring(c.password.size()));
            Click(*state->GetCreateButton());
            EXPECT_EQ(stack.GetTopState(), waiting);
            EXPECT_EQ(GetText(state->GetMessage()), L"Awaiting Response...");
            const auto request = server->NextMessage();
            ASSERT_TRUE(request);
            EXPECT_EQ(request->id, 10);
            EXPECT_EQ(request->strings, (std::vector<std::wstring>{L"Zed" + std::to_wstring(c.password.size()), L"Friends"}));
            // The class index travels as the third 32-bit number of the request, and the digest
            // below as its first raw block.
            EXPECT_EQ(request->u32s.at(2), 5u);
            EXPECT_EQ(request->raws.at(0), c.digest);
            // The peer accepts; the play request follows at once.
            ASSERT_TRUE(Pump([&] {
                // The short wait matters: Pump has to come round again to let the session read the
                // peer's acceptance and send the play request. Other messages read here are
                // discarded.
                const auto message = server->NextMessage(std::chrono::milliseconds(20));
                return message && message->id == 8;
            }));
            // After a success the creation screen and the waiting state are both on the stack.
            // Popping the two leaves the selection screen for the next round.
            stack.PopStates(2);
        }
        EXPECT_EQ(server->Characters(L"tester", L"Friends").size(), 2u);
    }

    // The class is chosen once, before the loop, and must survive both refusals: the character
    // made at the end still has class 1.
    TEST_F(CreateCharacterTest, RefusalsShowTheServersTextAndSuccessPlaysTheNewCharacter)
    {
        LogInToPeer();
        // The name belongs to another account, which shows that the peer's check for a taken name
        // goes across accounts.
        server->AddCharacter(L"someone", {L"Taken", L"Default", 1});
        Open();
        Click(*state->GetOverlay(1));
        struct Case
        {
            std::wstring name;
            std::uint8_t code;
        };
        for (const Case& c : {Case{L"", Peers::LoginServer::BadCharacterNameCode}, Case{L"Taken", Peers::LoginServer::CharacterExistsCode}})
        {
            state->GetNameBox()->SetText(c.name);
            // The focus is taken away first, so finding it on the name box later proves that the
            // refusal put it there.
            ui->SetFocus(nullptr);
            Click(*state->GetCreateButton());
            ASSERT_EQ(stack.GetTopState(), waiting);
            ASSERT_TRUE(Pump([&] { return stack.GetTopState() == state; })) << "the refusal pops the waiting state";
            EXPECT_EQ(GetText(state->GetMessage()), BackendText(c.code));
            EXPECT_EQ(ui->GetFocusedControl(), state->GetNameBox());
            // Also takes the creation request off the queue, so the next round reads its own.
            EXPECT_EQ(server->NextMessage()->id, 10);
        }
        EXPECT_EQ(creationsMarked, 0);

        state->GetNameBox()->SetText(L"Fresh");
        Key(13, L'\r');
        const auto play = [&] {
            const auto message = server->NextMessage(std::chrono::milliseconds(50));
            return message && message->id == 8;
        };
        ASSERT_TRUE(Pump(play));
        EXPECT_EQ(creationsMarked, 1);
        // Selection, creation and the new waiting state. The creation screen stays below while the
        // play request is answered.
        ASSERT_EQ(stack.GetStateCount(), 3u);
        EXPECT_EQ(stack.GetTopState(), waiting) << "the play request waits behind a new waiting state";
        const auto made = server->Characters(L"tester", L"Default");
        ASSERT_EQ(made.size(), 1u);
        EXPECT_EQ(made[0].name, L"Fresh");
        EXPECT_EQ(made[0].classIndex, 1u);
    }

    TEST_F(CreateCharacterTest, SuccessWritesCreationDoneToTheSettingsFileAtOnce)
    {
        char folder[] = "/tmp/charmake_settings_XXXXXX";
        // mkdtemp writes the folder's name over the X characters, so the path has to be an array
        // the test can change.
        ASSERT_NE(::mkdtemp(folder), nullptr);
        const std::wstring path = Utility::ToWideString(std::string(folder) + "/production_Config.ini");
        {
            Client::Settings settings(path);
            CreateCharacterState::Services services;
            services.openLine = [](const std::wstring&) { return nullptr; };
            // Does in the test what the game would do on success, setting the flag and saving at
            // once. It holds the settings by reference, so the screen is popped before they go out
            // of scope.
            services.markCreationDone = [&] {
                settings.SetCharacterCreationDone();
                return settings.SaveIfDirty();
            };
            auto creation = std::make_shared<CreateCharacterState>(stack, services);
            creation->SetUIArea(ui.get(), area);
            creation->SetLoginSession(session);
            stack.Register(creation);
            LogInToPeer();
            stack.PushState(creation);
            Click(*creation->GetOverlay(3));
            creation->GetNameBox()->SetText(L"Writer");
            Click(*creation->GetCreateButton());
            ASSERT_EQ(server->NextMessage()->id, 10);
            ASSERT_TRUE(Pump([&] {
                const auto message = server->NextMessage(std::chrono::milliseconds(20));
                return message && message->id == 8;
            })) << "the play request follows success";
            // Read back by a second settings object while the first still lives.
            Client::Settings reread(path);
            // Starts as false, so true can come from nowhere but the file. A flag that was set in
            // memory and not yet saved would fail here.
            bool done = false;
            EXPECT_EQ(reread.GetSettingsFile().GetBool(L"UI", L"character_creation_done", done), Utility::SettingsFile::Found);
            EXPECT_TRUE(done);
            stack.PopStates(stack.GetStateCount());
        }
        fs::remove_all(folder);
    }

    // The screen stays open while lists are put in one after another, so each case also checks
    // that nothing of the list before it is left.
    TEST_F(CreateCharacterTest, LeagueListsChooseTheLeagueAndItsPasswordFrame)
    {
        // Fixes the form's plain height at 300, which gives the height checks below a known base.
        // It is set before the screen opens.
        UI::Controls::AddStyleNumber(L"$ccMainFrameHeight", 300.0f);
        struct Case
        {
            const char* what;
            std::wstring wanted;
            std::vector<Network::LeagueRecord> leagues;
            std::wstring selectedText;
            std::wstring leagueName;
            bool password;
        };
        // The order of choice is the wanted name, then Default, then the first entry. With an
        // empty list the wanted name is kept although the box shows no text. In the case with
        // three entries called Twin the password frame is expected although the selected last
        // entry has no flags itself; the middle one has flag 2.
        const Case cases[] = {
            {"match", L"Hard", {TestLeague(L"Default"), TestLeague(L"Hard", L"Once.", 1)}, L"Hard", L"Hard", false},
            {"no match, Default present", L"Gone", {TestLeague(L"Other"), TestLeague(L"Default")}, L"Default", L"Default", false},
            {"no match, no Default", L"Gone", {TestLeague(L"Other"), TestLeague(L"Second")}, L"Other", L"Other", false},
            {"same name twice", L"Twin", {TestLeague(L"Twin"), TestLeague(L"Twin", L"", 2), TestLeague(L"Twin")}, L"Twin", L"Twin", true},
            {"empty list", L"Kept", {}, L"", L"Kept", false},
        };
        Open();
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.what);
            state->SetLeagues(c.wanted, c.leagues);
            Frame();
            UI::Controls::Standard::ComboBox* box = state->GetLeagueBox();
            EXPECT_EQ(box->items.size(), c.leagues.size());
            EXPECT_EQ(box->GetSelectedText(), c.selectedText);
            EXPECT_EQ(state->GetLeagueName(), c.leagueName);
            EXPECT_EQ(state->GetPasswordFrame()->IsVisible(), c.password);
            // The form grows by exactly the height of the password frame and must shrink back in
            // the next case without a password.
            const float expected = 300.0f + (c.password ? state->GetPasswordFrame()->GetHeight() : 0.0f);
            EXPECT_FLOAT_EQ(state->GetMainFrame()->GetHeight(), expected);
        }
        // Of two leagues with one name the last is selected.
        state->SetLeagues(L"Twin", {TestLeague(L"Twin"), TestLeague(L"Twin", L"", 2), TestLeague(L"Twin")});
        Frame();
        EXPECT_EQ(state->GetLeagueBox()->selected, 2);

        // A hardcore league's description: one line break after the heading when refilled, two
        // when the entry is highlighted; the pop-out shows exactly when there is text.
        state->SetLeagues(L"Hard", {TestLeague(L"Default"), TestLeague(L"Hard", L"Once.", 1)});
        Frame();
        EXPECT_EQ(GetText(state->GetLeagueDescription()), L"Hardcore League\nOnce.");
        UI::Controls::Standard::ComboBox* box = state->GetLeagueBox();
        // Entry 1 is the hardcore league. The field is set and the event raised by hand, in place
        // of a mouse moving over the open list.
        box->highlighted = 1;
        box->RaiseHighlightChanged();
        EXPECT_EQ(GetText(state->GetLeagueDescription()), L"Hardcore League\n\nOnce.");
        EXPECT_TRUE(state->GetLeagueFrame()->IsVisible());
        box->highlighted = 0;
        box->RaiseHighlightChanged();
        EXPECT_FALSE(state->GetLeagueFrame()->IsVisible());
        // The list has two entries, so 5 is past its end and must count as an entry without text,
        // not be looked up.
        box->highlighted = 5;
        box->RaiseHighlightChanged();
        EXPECT_FALSE(state->GetLeagueFrame()->IsVisible());
    }

    // --- Creation's voices, on the loopback sound device --------------------------------------------

    class CreateCharacterVoiceTest : public CreateCharacterTest
    {
    protected:
        // A skip here also skips the test body, but TearDown still runs, with both pointers null,
        // so it must cope with that.
        void SetUp() override
        {
            if (!Fixtures::LoopbackAudio::Available())
                GTEST_SKIP() << "OpenAL Soft with its loopback device is not present";
            // Puts tones of 0.3 s in the place of the voice files, so the tests can work out to a
            // tenth of a second when a line ends.
            auto files = Files();
            for (const std::wstring& line : CreateCharacterState::DialogueCycle())
                files[line] = Fixtures::EncodeTone({.seconds = 0.3f});
            // Gives the classes different tones, from 300 Hz for class 0 up to 600 Hz for class 6.
            for (int i = 0; i < 7; ++i)
                files[CreateCharacterState::IntroductionLine(i)] = Fixtures::EncodeTone({.seconds = 0.3f, .frequency = 300.0f + 50.0f * float(i)});
            UsePack(files);
            audio = std::make_unique<Fixtures::LoopbackAudio>();
            CreateCharacterState::Services services;
            services.scene = [this] { return &scene; };
            voiced = std::make_shared<CreateCharacterState>(stack, services);
            voiced->SetUIArea(ui.get(), area);
            stack.Register(voiced);
        }
        // The screen holds streams of the sound system, so it has to be gone before the device is.
        // Both the fixture's pointer and the registry's are dropped for that.
        void TearDown() override
        {
            stack.PopStates(stack.GetStateCount());
            voiced.reset();
            stack.registry.clear();
            audio.reset();
        }
        // The mixer and the frame walk for this long, in steps.
        void Run(float seconds, float step = 0.05f)
        {
            // The small allowance keeps rounding in the sum of steps from adding one step too
            // many. A step that doesn't divide the time runs past it: 19.6 s in steps of 0.25 s
            // takes 79 steps, or 19.75 s.
            for (float done = 0; done < seconds - 1e-4f; done += step)
            {
                // Rendering by hand moves the sound on by exactly one step, and the refill and the
                // update then get the same step, so no real time passes. The screen's FrameMove
                // isn't called: the lines have to move on from the sound system's walk alone.
                audio->Render(int(float(audio->Rate()) * step));
                audio->System().RefillStreams(step);
                audio->System().Update(step);
            }
        }
        Audio::SoundSystem& System() { return audio->System(); }

        std::unique_ptr<Fixtures::LoopbackAudio> audio;
        std::shared_ptr<CreateCharacterState> voiced;
    };

    TEST_F(CreateCharacterVoiceTest, TheDialogueCycleRunsWhileNoClassIsShown)
    {
        stack.PushState(voiced);
        const Audio::Stream* first = voiced->GetDialogueLine();
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(first->Path(), L"Audio/Dialogue/Guard_1.ogg");
        EXPECT_FLOAT_EQ(first->StartDelay(), 0.5f);
        EXPECT_FLOAT_EQ(first->TargetGain(), System().ClassGain(Audio::Stream::Dialogue) * 0.3f);
        // The line waits 0.5 s and lasts 0.3 s, so it ends at 0.8 s. By 1.2 s about 0.4 s of the
        // next line's 30 s are gone, which leaves some 29.6 s.
        Run(1.2f);
        const Audio::Stream* second = voiced->GetDialogueLine();
        ASSERT_NE(second, nullptr) << "the next line waits 30 s after one ends";
        EXPECT_EQ(second->Path(), L"Audio/Dialogue/GuardPersonal_1.ogg");
        EXPECT_GT(second->StartDelay(), 29.0f);
        EXPECT_FLOAT_EQ(System().MusicMultiplier(), 1.0f);
    }

    // The times below count from the second click, because a new choice starts the two seconds
    // again.
    TEST_F(CreateCharacterVoiceTest, AClassSpeaksAfterTwoSecondsAndLowersTheMusicUntilTheScreenCloses)
    {
        stack.PushState(voiced);
        Run(0.6f);  // the first dialogue line starts
        // Two classes within 2 s: the first line never starts, only the second plays.
        Click(*voiced->GetOverlay(1));
        // Shorter than the 2 s delay, so the first class's line is still waiting when the second
        // class is clicked.
        Run(1.0f);
        Click(*voiced->GetOverlay(4));
        EXPECT_EQ(voiced->GetIntroductionLine()->Path(), L"Audio/Dialogue/Character/StrDex/Intro/Intro.ogg");
        EXPECT_EQ(voiced->GetFadingLineCount(), 0u) << "the unstarted line went at once";
        Run(1.9f);
        EXPECT_FLOAT_EQ(System().MusicMultiplier(), 1.0f);
        // 1.9 s after the click the line still waits and the music is at full level; this step
        // goes past 2 s. The music drops when the line starts, not when the class is clicked.
        Run(0.2f);
        EXPECT_FLOAT_EQ(System().MusicMultiplier(), 0.7f) << "music at 70 % while the class speaks";
        EXPECT_EQ(voiced->GetDialogueLine(), nullptr) << "the dialogue line faded out and no next one started";
        // The line ends and comes again 20 s later; the music stays lowered meanwhile.
        Run(0.5f);
        // The line ran from 2.0 s to about 2.3 s and the clock is now at about 2.6 s, so some 19.7
        // s of its 20 s wait are left.
        ASSERT_NE(voiced->GetIntroductionLine(), nullptr);
        EXPECT_GT(voiced->GetIntroductionLine()->StartDelay(), 19.0f);
        EXPECT_FLOAT_EQ(System().MusicMultiplier(), 0.7f);
        // Goes to about 22.35 s, just after the restart at about 22.3 s and before the tone ends
        // at about 22.6 s. A much longer run would miss the moment when it plays.
        Run(19.6f, 0.25f);
        EXPECT_FLOAT_EQ(System().MusicMultiplier(), 0.7f);
        EXPECT_EQ(voiced->GetIntroductionLine()->StartDelay(), 0.0f) << "playing again";

        // Leaving fades the playing line over 3 s and starts nothing new; the music comes back.
        voiced->FrameMove(0, 0);
        // The key alone doesn't close the screen; the FrameMove after it does the pop.
        Key(27, 0x1B);
        voiced->FrameMove(0, 16);
        EXPECT_EQ(stack.GetTopState(), selection);
        // The music is back at once on leaving, while the class's line is still fading.
        EXPECT_FLOAT_EQ(System().MusicMultiplier(), 1.0f);
        Run(3.5f);
        EXPECT_EQ(voiced->GetIntroductionLine(), nullptr);
        EXPECT_EQ(voiced->GetDialogueLine(), nullptr);
        EXPECT_EQ(voiced->GetFadingLineCount(), 0u);
        // The screen object is still alive here, so this shows that closing released its streams
        // and didn't leave that to its destructor.
        EXPECT_TRUE(System().RegisteredStreams().empty());
    }

    // The selection screen's change of deck on the same loopback device and tones: the deck left
    // fades out and stops, the deck reached fades in, both over three seconds.
    class DeckLoopTest : public CreateCharacterVoiceTest
    {
    protected:
        // Asks OpenAL for the gain in force on the source, not the target kept by the stream. The
        // start value of -1 is no valid gain, so a failed query can't pass for silence.
        float Gain(const Audio::Stream& stream)
        {
            float gain = -1.0f;
            audio->Al().alGetSourcef(stream.SourceName(), AL_GAIN, &gain);
            return gain;
        }
        bool Playing(const Audio::Stream& stream)
        {
            ALint state = 0;
            audio->Al().alGetSourcei(stream.SourceName(), AL_SOURCE_STATE, &state);
            return state == AL_PLAYING;
        }
    };

    TEST_F(DeckLoopTest, TheDeckLoopsCrossFadeOverThreeSeconds)
    {
        const std::vector<std::wstring>& tones = CreateCharacterState::DialogueCycle();
        // The last argument makes the streams loop. Without it the 0.3 s tones would end long
        // before the three seconds of the fade.
        Audio::Stream above(Audio::Stream::Effects, tones[0], true), below(Audio::Stream::Effects, tones[1], true);
        above.Play(1.0f);
        Run(0.5f);
        // The settled gain of the upper loop is the measure for both, since the two streams have
        // the same class and are meant to reach the same level.
        const float full = Gain(above);
        ASSERT_GT(full, 0.0f);
        ASSERT_FALSE(Playing(below));

        States::PreGameHost::CrossFadeDeckLoops(&above, &below);
        // Half of three seconds, so a straight fade has both loops at half level. The tolerance of
        // 5 % of full allows for the fade moving in steps.
        Run(1.5f);
        EXPECT_NEAR(Gain(above), 0.5f * full, 0.05f * full) << "half way out";
        EXPECT_NEAR(Gain(below), 0.5f * full, 0.05f * full) << "half way in";
        Run(1.3f);
        EXPECT_TRUE(Playing(above)) << "still fading at 2.8 s";
        // 1.5 + 1.3 + 0.3 = 3.1 s, just past the end of the fade. The loop left must have stopped
        // by then, not merely be playing at zero gain.
        Run(0.3f);
        EXPECT_FALSE(Playing(above)) << "the deck left is silent after 3 s";
        EXPECT_TRUE(Playing(below));
        EXPECT_FLOAT_EQ(Gain(below), full);

        // Back up with the upper loop missing: the lower one still goes.
        States::PreGameHost::CrossFadeDeckLoops(&below, nullptr);
        // A null loop on the side being reached is allowed and must not keep the other from fading
        // out and stopping.
        Run(3.1f);
        EXPECT_FALSE(Playing(below));
    }

    // --- Deletion ---------------------------------------------------------------------------------

    class DeleteCharacterTest : public CharacterScreenTest
    {
    protected:
        DeleteCharacterTest()
        {
            state = std::make_shared<DeleteCharacterState>(stack);
            state->SetUIArea(ui.get(), area);
            state->SetLoginSession(session);
            stack.Register(state);
        }
        // Moves the state on top of the stack, unlike the creation fixture, which calls its screen
        // directly. A deletion screen that has been popped therefore gets no more frames. The
        // fixture's own pointer keeps the screen alive when it pops itself in this call.
        void Frame()
        {
            if (!stack.stack.empty())
                stack.stack.back()->FrameMove(0, 16);
            ScreenTest::Frame();
        }
        std::shared_ptr<DeleteCharacterState> state;
    };

    TEST_F(DeleteCharacterTest, TheWarningNamesTheSelectedCharacter)
    {
        // Quotes inside the name are shown as they are, within the pair that the warning adds.
        selection->selected = L"Old \"Bones\"";
        stack.PushState(state);
        EXPECT_EQ(GetText(state->GetWarning()), L"Delete character\n\"Old \"Bones\"\"?");
        stack.PopStates(1);
        // With no name to show the screen doesn't build a warning. The second visit also proves
        // that the first one's text isn't kept.
        selection->selected.clear();
        stack.PushState(state);
        EXPECT_EQ(GetText(state->GetWarning()), L"Delete this character?") << "the screen file's text stays";
    }

    // The peer's answer and the pop are two separate steps: the session's callback notes the
    // result, and the screen leaves at its next FrameMove.
    TEST_F(DeleteCharacterTest, DeleteAgainstThePeerPopsAtTheNextFrameOrShowsTheRefusal)
    {
        LogInToPeer();
        server->AddCharacter(L"tester", {L"Doomed", L"Default", 2});
        // A listener of the test's own, because on acceptance the screen shows no change until the
        // next frame that the test could wait for.
        bool answered = false;
        session->OnDeleteCharacterResult.SubscribeFunctor([&](std::uint8_t) { answered = true; });
        selection->selected = L"Nobody";
        stack.PushState(state);
        Click(*state->GetDeleteButton());
        EXPECT_EQ(GetText(state->GetMessage()), L"Awaiting Response...");
        // The form is disabled while the answer is out, so its controls take no second click. The
        // refusal enables it again, which is what the pump below waits for.
        EXPECT_FALSE(state->GetMainFrame()->IsEnabled());
        auto request = server->NextMessage();
        ASSERT_TRUE(request);
        EXPECT_EQ(request->id, 6);
        EXPECT_EQ(request->strings, std::vector<std::wstring>{L"Nobody"});
        ASSERT_TRUE(Pump([&] { return state->GetMainFrame()->IsEnabled(); }));
        EXPECT_EQ(GetText(state->GetMessage()), BackendText(Peers::LoginServer::NoSuchCharacterCode));
        // A refusal must not leave a pop pending, and this frame would carry one out.
        Frame();
        EXPECT_EQ(stack.GetTopState(), state) << "a refusal keeps the screen";

        // Delete again sends again; acceptance pops at the next frame, not before.
        selection->selected = L"Doomed";
        // The refusal has set this flag already, so without the reset the wait below would end
        // before the second answer came.
        answered = false;
        Key(13, L'\r');
        request = server->NextMessage();
        ASSERT_TRUE(request);
        EXPECT_EQ(request->strings, std::vector<std::wstring>{L"Doomed"});
        ASSERT_TRUE(Pump([&] { return answered; }));
        EXPECT_TRUE(server->Characters(L"tester").empty());
        // The acceptance has been handled by now, yet the screen is still on top: nothing is
        // popped from inside the session's callback.
        EXPECT_EQ(stack.GetTopState(), state);
        Frame();
        EXPECT_EQ(stack.GetTopState(), selection);
        EXPECT_EQ(area->children.Size(), 0u);
    }

    TEST_F(DeleteCharacterTest, EscapeRightAfterDeletePopsAndALateResultIsIgnored)
    {
        LogInToPeer();
        server->AddCharacter(L"tester", {L"Gone", L"Default", 3});
        bool answered = false;
        session->OnDeleteCharacterResult.SubscribeFunctor([&](std::uint8_t) { answered = true; });
        selection->selected = L"Gone";
        stack.PushState(state);
        // No pump runs between the two keys, so the answer can't have been handled when Escape
        // comes. Escape has to work although the form is disabled.
        Key(13, L'\r');
        Key(27, 0x1B);
        EXPECT_FALSE(state->GetMainFrame()->IsEnabled());
        Frame();
        EXPECT_EQ(stack.GetTopState(), selection);
        // The request was not withdrawn: the peer deletes, and its answer finds no screen.
        ASSERT_TRUE(Pump([&] { return answered; }));
        EXPECT_TRUE(server->Characters(L"tester").empty());
        // The controls were dropped when the screen closed, so a handler that still wrote to the
        // message line would find none.
        EXPECT_EQ(state->GetMainFrame(), nullptr);
        Frame();
        EXPECT_EQ(stack.GetTopState(), selection) << "the late result pops nothing";

        // A refusal after the screen closed touches nothing either.
        server->Send(Peers::WireWriter(7).U8(Peers::LoginServer::NoSuchCharacterCode).bytes);
        // Can follow the send, because the session handles the message inside Pump and not before.
        answered = false;
        ASSERT_TRUE(Pump([&] { return answered; }));
        // A new visit starts with no message and an enabled form, so neither the pending request
        // nor the late refusal carries over into it.
        stack.PushState(state);
        EXPECT_EQ(GetText(state->GetMessage()), L"");
        EXPECT_TRUE(state->GetMainFrame()->IsEnabled());
    }
}
