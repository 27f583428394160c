/*
 * Collects an error message piece by piece in a wide stream and renders it as narrow text when
 * what() is called. Copying transfers the text by hand, because a string stream cannot be copied.
 */
#include "resource/exception.h"

#include "utility/string_conversion.h"

namespace Resource
{
    Exception::Exception(const Exception& other) : std::exception(other), name_(other.name_)
    {
        message_ << other.message_.str();
    }

    Exception& Exception::operator=(const Exception& other)
    {
        if (this != &other)
        {
            what_.clear();
            name_ = other.name_;
            message_.str(other.message_.str());
            message_.clear();
            // str() leaves the write position at the start, so without this seek the next append
            // would overwrite the copied text. The flags are cleared first because seekp does
            // nothing on a failed stream.
            message_.seekp(0, std::ios_base::end);
        }
        return *this;
    }

    const char* Exception::what() const noexcept
    {
        try
        {
            std::wstring text;
            text += L'"';
            text += name_;
            text += L"\": ";
            text += message_.str();
            // what_ is rebuilt on each call, so a pointer from an earlier call must not be kept.
            Utility::ConvertToNarrow(text, what_);
        }
        catch (...)
        {
            what_ = "Resource::Exception";
        }
        return what_.c_str();
    }

    Exception& Exception::operator<<(const char* text) &
    {
        if (text == nullptr)
            return *this;
        // Narrow text here is UTF-8 (what() of another exception); text that is not is widened
        // byte by byte so that nothing of it is lost.
        try
        {
            message_ << Utility::ToWideString(text);
        }
        catch (const std::exception&)
        {
            for (const char* p = text; *p != '\0'; ++p)
                message_.put(static_cast<wchar_t>(static_cast<unsigned char>(*p)));
        }
        return *this;
    }

    Exception& Exception::operator<<(const Utility::Point& point) &
    {
        message_ << L'(' << point.x << L", " << point.y << L')';
        return *this;
    }
}
