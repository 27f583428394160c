// The settings document under arbitrary text and arbitrary setter calls. The input starts with a
// document, read as the loader reads a file (one byte per character); the rest is a sequence of
// calls (setters, AddSetting, removals, Assign, MergeInto) with fuzzed categories, keys and values.
// After every call a setter's answer must match what the document holds (refused: nothing
// changed; accepted: the value is stored as given), and at the end the written text must parse
// back to exactly the same document: a save never writes what the next start reads differently.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <sstream>
#include <string>

#include <fuzzer/FuzzedDataProvider.h>

#include "settings/settings_file.h"
#include "fuzz_log.h"

namespace
{
    using Utility::SettingsFile;

    [[noreturn]] void Fail(const char* what)
    {
        std::fprintf(stderr, "settings fuzz: %s\n", what);
        std::abort();
    }

    std::wstring Widen(const std::string& bytes)
    {
        std::wstring text(bytes.size(), L'\0');
        for (std::size_t i = 0; i < bytes.size(); ++i)
            text[i] = static_cast<wchar_t>(static_cast<unsigned char>(bytes[i]));
        return text;
    }

    // A short text, mostly of bytes; 0xFF brings in a character from the next two bytes, so that
    // characters past 255 (which the file cannot hold) appear too.
    std::wstring Text(FuzzedDataProvider& data)
    {
        const std::size_t length = data.ConsumeIntegralInRange<std::size_t>(0, 12);
        std::wstring text;
        for (std::size_t i = 0; i < length && data.remaining_bytes() > 0; ++i)
        {
            const auto byte = data.ConsumeIntegral<std::uint8_t>();
            if (byte == 0xFF)
                text += static_cast<wchar_t>(data.ConsumeIntegral<std::uint16_t>());
            else
                text += static_cast<wchar_t>(byte);
        }
        return text;
    }

    SettingsFile ParseDocument(const std::string& bytes)
    {
        SettingsFile document;
        std::wistringstream input(Widen(bytes));
        document.Parse(input);
        return document;
    }

    void CheckReadsBack(const SettingsFile& document)
    {
        std::wostringstream written;
        if (!document.WriteToStream(written))
            Fail("a document of storable settings could not be written");
        std::wistringstream again(written.str());
        SettingsFile reread;
        if (!reread.Parse(again))
            Fail("the written text does not parse");
        if (reread.GetCategories() != document.GetCategories())
            Fail("the written text reads back as other settings");
    }

    // The same settings, whatever empty categories either holds (copies and Assign leave those).
    SettingsFile::CategoryMap WithoutEmptyCategories(const SettingsFile& document)
    {
        SettingsFile::CategoryMap settings;
        for (const auto& [category, keys] : document.GetCategories())
            if (!keys.empty())
                settings.emplace(category, keys);
        return settings;
    }

    // A setter's answer against the document before and after it.
    void CheckSet(bool accepted, const SettingsFile::CategoryMap& before, const SettingsFile& document,
                  const std::wstring& category, const std::wstring& key, const std::wstring& expected)
    {
        if (!accepted)
        {
            if (document.GetCategories() != before)
                Fail("a refused setter changed the document");
            return;
        }
        std::wstring stored;
        if (document.GetString(category, key, stored) != SettingsFile::Found || stored != expected)
            Fail("an accepted setter did not store its value");
        if (!SettingsFile::CanStore(category, key, stored))
            Fail("a setter stored what cannot be read back");
    }
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size)
{
    static const bool quiet = [] {
        std::cerr.setstate(std::ios::failbit);  // parse errors are printed; keep the run readable
        Fuzz::CheckedLog::Install();
        return true;
    }();
    (void)quiet;

    FuzzedDataProvider data(bytes, size);
    SettingsFile document = ParseDocument(data.ConsumeRandomLengthString(4096));
    CheckReadsBack(document);

    for (int calls = 0; calls < 64 && data.remaining_bytes() > 0; ++calls)
    {
        const int call = data.ConsumeIntegralInRange<int>(0, 9);
        const std::wstring category = Text(data);
        const std::wstring key = Text(data);
        const SettingsFile::CategoryMap before = document.GetCategories();
        switch (call)
        {
        case 0:
        {
            const std::wstring value = Text(data);
            CheckSet(document.SetString(category, key, value), before, document, category, key, value);
            break;
        }
        case 1:
        {
            const auto value = data.ConsumeIntegral<std::int32_t>();
            CheckSet(document.SetInt(category, key, value), before, document, category, key, std::to_wstring(value));
            break;
        }
        case 2:
        {
            // Any bit pattern, NaN and infinities included.
            const auto bits = data.ConsumeIntegral<std::uint32_t>();
            float value;
            std::memcpy(&value, &bits, sizeof value);
            CheckSet(document.SetFloat(category, key, value), before, document, category, key, SettingsFile::FormatFloat(value));
            break;
        }
        case 3:
        {
            const bool value = data.ConsumeBool();
            CheckSet(document.SetBool(category, key, value), before, document, category, key, value ? L"true" : L"false");
            break;
        }
        case 4:
        {
            const bool existed = document.HasSetting(category, key);
            const std::wstring value = document.AddSetting(category, key);
            if (!existed && document.HasSetting(category, key) != SettingsFile::CanStore(category, key, L""))
                Fail("AddSetting created a setting that cannot be read back, or refused one that can");
            if (!existed && !document.HasSetting(category, key) && document.GetCategories() != before)
                Fail("a refused AddSetting changed the document");
            (void)value;
            break;
        }
        case 5:
            if (document.RemoveSetting(category, key) != (before.count(category) && before.at(category).count(key)))
                Fail("RemoveSetting answered wrongly");
            break;
        case 6:
            document.RemoveCategory(category);
            break;
        case 7:
        {
            const SettingsFile other = ParseDocument(data.ConsumeRandomLengthString(256));
            document.Assign(other);
            if (WithoutEmptyCategories(document) != WithoutEmptyCategories(other))
                Fail("Assign from a parsed document did not make them hold the same settings");
            break;
        }
        case 8:
        {
            SettingsFile other = ParseDocument(data.ConsumeRandomLengthString(256));
            other.MergeInto(document);
            for (const auto& [otherCategory, keys] : other.GetCategories())
                for (const auto& [otherKey, value] : keys)
                {
                    std::wstring stored;
                    if (document.GetString(otherCategory, otherKey, stored) != SettingsFile::Found || stored != value)
                        Fail("MergeInto lost a setting");
                }
            break;
        }
        default:
        {
            const SettingsFile copy(document);
            if (copy.GetCategories() != WithoutEmptyCategories(document))
                Fail("a copy differs from its source");
            break;
        }
        }
        CheckReadsBack(document);
    }
    return 0;
}
