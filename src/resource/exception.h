#pragma once
// The general error of the client: a name (a path or a row-type name) and a message built by
// streaming text and values into it; what() renders "\"name\": message" as narrow text.

#include <exception>
#include <sstream>
#include <string>
#include <string_view>
#include <type_traits>

#include "utility/geometry.h"

namespace Resource
{
    class Exception : public std::exception
    {
    public:
        Exception() = default;
        explicit Exception(std::wstring name) : name_(std::move(name)) {}
        Exception(const Exception& other);
        Exception& operator=(const Exception& other);
        ~Exception() override = default;

        const char* what() const noexcept override;

        const std::wstring& Name() const { return name_; }
        std::wstring Message() const { return message_.str(); }

        // Appends go to an lvalue; a temporary is streamed into through the free operator below,
        // which keeps the thrown type (and a member would make that call ambiguous).
        Exception& operator<<(const std::wstring& text) & { message_ << text; return *this; }
        Exception& operator<<(std::wstring_view text) & { message_ << text; return *this; }
        // A null pointer appends nothing (streaming it would fail the stream and lose later text).
        Exception& operator<<(const wchar_t* text) &
        {
            if (text != nullptr)
                message_ << text;
            return *this;
        }
        // Narrow text is widened byte by byte, as another exception's what() is streamed in.
        Exception& operator<<(const char* text) &;
        Exception& operator<<(const std::string& text) & { return *this << text.c_str(); }
        Exception& operator<<(const Utility::Point& point) &;
        // A char is a character, as a wide stream writes it; the other byte types are numbers.
        Exception& operator<<(char c) &
        {
            const char text[2] = {c, '\0'};
            return *this << text;
        }
        template <typename T>
            requires(std::is_arithmetic_v<T> && !std::is_same_v<T, char>)
        Exception& operator<<(T value) &
        {
            if constexpr (std::is_same_v<T, signed char> || std::is_same_v<T, unsigned char>)
                message_ << static_cast<int>(value);
            else
                message_ << value;
            return *this;
        }

    private:
        mutable std::string what_;
        std::wstring name_;
        std::wostringstream message_;
    };

    // Lets a thrower build the message on a temporary: throw Resource::Exception(path) << "text";
    template <typename E, typename T>
        requires(std::is_base_of_v<Exception, std::remove_cvref_t<E>> && !std::is_lvalue_reference_v<E>)
    std::remove_cvref_t<E> operator<<(E&& e, const T& value)
    {
        static_cast<Exception&>(e) << value;
        return std::move(e);
    }
}
