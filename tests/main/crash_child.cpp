// Crashes in the way its first argument names, inside the client's crash net, so that the tests
// can see what each kind of crash leaves behind.

#include "app/program_entry.h"

#include <cstdlib>
#include <stdexcept>
#include <string>

// A pure virtual call made through the object while its abstract base is being constructed, when
// its vtable slot still holds the runtime's pure-virtual handler. The optimiser may bind a direct
// call to the derived override or drop it as undefined, so the call is made where it cannot see the
// object's type: the object goes out through a volatile pointer and comes back in a function the
// optimiser may not analyse, and the classes have external linkage, so that other overrides could
// exist and the call cannot be narrowed to the ones seen here.
namespace CrashChild
{
    struct Base;
    Base* volatile g_underConstruction = nullptr;

    struct Base
    {
        Base();
        virtual ~Base() = default;
        virtual void Act() = 0;
    };

    __attribute__((noipa)) void CallThroughUnknownObject() { g_underConstruction->Act(); }

    Base::Base()
    {
        g_underConstruction = this;
        CallThroughUnknownObject();
    }

    struct Derived : Base
    {
        void Act() override;
    };
    __attribute__((noipa)) void Derived::Act() {}
}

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
            CrashChild::Derived derived;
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
