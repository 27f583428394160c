// LD_PRELOAD probe: records every presented frame of an SDL GL window. The time of the last present
// goes to $PRESENT_PROBE_FILE (text: count, wall-clock ms, worst gap so far), rewritten at each present, and any gap
// of more than two seconds between presents is appended to $PRESENT_PROBE_FILE.gaps.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

static long long now_ms(void)
{
    struct timespec t;
    clock_gettime(CLOCK_REALTIME, &t);
    return (long long)t.tv_sec * 1000 + t.tv_nsec / 1000000;
}

static long long last = 0, count = 0, worst = 0;

void SDL_GL_SwapWindow(void* window)
{
    static void (*real)(void*) = 0;
    if (!real)
        real = (void (*)(void*))dlsym(RTLD_NEXT, "SDL_GL_SwapWindow");
    real(window);
    const long long t = now_ms();
    const char* path = getenv("PRESENT_PROBE_FILE");
    ++count;
    if (path)
    {
        char text[128];
        if (last && t - last > worst)
            worst = t - last;
        int n = snprintf(text, sizeof text, "%lld %lld %lld\n", count, t, worst);
        int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd >= 0)
        {
            if (write(fd, text, (size_t)n) < 0) {}
            close(fd);
        }
        if (last && t - last > 2000)
        {
            char gaps[4096];
            snprintf(gaps, sizeof gaps, "%s.gaps", path);
            FILE* f = fopen(gaps, "a");
            if (f)
            {
                fprintf(f, "%lld gap %lld ms before frame %lld\n", t, t - last, count);
                fclose(f);
            }
        }
    }
    last = t;
}
