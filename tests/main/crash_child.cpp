// Crashes in the way its first argument names, inside the client's crash net, so that the tests
// can see what each kind of crash leaves behind.

#include "app/program_entry.h"

#include <cstdlib>
#include <stdexcept>
#include <string>

namespace
{
    __attribute__((no_sanitize("undefined"), noinline)) int ReadNull()
    {
        volatile int* volatile pointer = nullptr;
        return *pointer;
    }

    __attribute__((no_sanitize("undefined"), noinline)) int DivideByZero()
    {
        volatile int numerator = 1;
        volatile int denominator = 0;
        return numerator / denominator;
    }

    // A pure virtual call made through the object while its abstract base is being constructed,
    // when its vtable slot still holds the runtime's pure-virtual handler. Called directly, the
    // optimiser may bind the call to the derived override or drop it as undefined; so the object
    // goes out through a volatile pointer and comes back as an object of unknown type, which
    // leaves only a real call through the vtable.
    struct Base;
    Base* volatile g_underConstruction = nullptr;

    struct Base
    {
        Base()
        {
            g_underConstruction = this;
            CallThroughUnknownObject();
        }
        virtual ~Base() = default;
        virtual void Act() = 0;
        __attribute__((noinline)) static void CallThroughUnknownObject() { g_underConstruction->Act(); }
    };
    struct Derived : Base
    {
        void Act() override {}
    };

    int Crash(const Client::ProcessInstance& instance)
    {
        const std::string how = instance.argc > 1 ? instance.argv[1] : "";
        if (how == "access-violation")
            return ReadNull();
        if (how == "divide-by-zero")
            return DivideByZero();
        if (how == "abort")
            std::abort();
        if (how == "pure-virtual")
        {
            Derived derived;
            return 0;
        }
        if (how == "throw")
            throw std::runtime_error("Thrown out of main");
        return 0;
    }
}

int main(int argc, char** argv)
{
    try
    {
        return Client::RunMainProtected({argc, argv}, Crash);
    }
    catch (const std::exception& e)
    {
        Client::ShowExceptionMessage(e);
        throw;
    }
}
