// kestrune_shader_compiler: the compiler process of shader_compiler_process.h. Started by the client
// with requests on its input and answers on its output; ends when its input does.

#include "platform/shader/shader_compiler_process.h"

#include <unistd.h>

int main()
{
    // Answers go to a private copy of the output; anything a library prints lands on the
    // diagnostics instead of in the middle of an answer.
    const int answers = ::dup(1);
    if (answers < 0 || ::dup2(2, 1) < 0)
        return 1;
    return Platform::ServeShaderCompiles(0, answers);
}
