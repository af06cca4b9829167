// fake-person: a person at the keyboard and mouse of a test desktop (Xvfb).
// Its events are sent through the server's own input devices ("Xvfb
// keyboard", "Xvfb mouse") with XTest's device requests, so their source is
// not an XTEST device: to the input watch they look like a person's.
//
//   fake-person [--after S] [--repeat N] [--interval S] COMMAND ARGS
//     key NAME         press and release a key (a keysym name: a, Return, F5)
//     move X Y         move the pointer to X,Y (repeated moves alternate
//                      between X and X+1, so that each one moves)
//     click X Y        move there and click the left button
//
// --after waits before the first event; --repeat sends the command N times,
// --interval apart (0.02 s by default). For each event it prints
// "sent SECONDS", the CLOCK_MONOTONIC time taken just before sending it.
// Exits 2 on bad usage, 1 when the display or a device cannot be opened.
// Written in C style, compiled with the tests.
#include <X11/Xlib.h>
#include <X11/extensions/XInput.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/XTest.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

static double monotonic(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec + (double)t.tv_nsec / 1e9;
}

static void pause_for(double seconds) {
    if (seconds <= 0) return;
    struct timespec t;
    t.tv_sec = (time_t)seconds;
    t.tv_nsec = (long)((seconds - (double)t.tv_sec) * 1e9);
    nanosleep(&t, NULL);
}

static XDevice* open_named(Display* d, const char* name) {
    int count = 0, id = -1;
    XIDeviceInfo* info = XIQueryDevice(d, XIAllDevices, &count);
    for (int i = 0; i < count; ++i)
        if (strcmp(info[i].name, name) == 0) id = info[i].deviceid;
    if (info) XIFreeDeviceInfo(info);
    if (id < 0) {
        fprintf(stderr, "fake-person: no input device named \"%s\"\n", name);
        return NULL;
    }
    XDevice* device = XOpenDevice(d, (XID)id);
    if (!device) fprintf(stderr, "fake-person: cannot open the device \"%s\"\n", name);
    return device;
}

static void sent(double at) {
    printf("sent %.6f\n", at);
    fflush(stdout);
}

static int usage(void) {
    fprintf(stderr,
            "usage: fake-person [--after S] [--repeat N] [--interval S] "
            "(key NAME | move X Y | click X Y)\n");
    return 2;
}

int main(int argc, char** argv) {
    double after = 0, interval = 0.02;
    long repeat = 1;
    int i = 1;
    for (; i + 1 < argc && strncmp(argv[i], "--", 2) == 0; i += 2) {
        if (strcmp(argv[i], "--after") == 0)
            after = atof(argv[i + 1]);
        else if (strcmp(argv[i], "--repeat") == 0)
            repeat = atol(argv[i + 1]);
        else if (strcmp(argv[i], "--interval") == 0)
            interval = atof(argv[i + 1]);
        else
            return usage();
    }
    if (i >= argc || repeat < 1) return usage();
    const char* command = argv[i];
    const int isKey = strcmp(command, "key") == 0;
    const int isMove = strcmp(command, "move") == 0;
    const int isClick = strcmp(command, "click") == 0;
    if (!(isKey && i + 1 < argc) && !((isMove || isClick) && i + 2 < argc)) return usage();

    Display* d = XOpenDisplay(NULL);
    if (!d) {
        fprintf(stderr, "fake-person: cannot open the display\n");
        return 1;
    }
    XDevice* device = open_named(d, isKey ? "Xvfb keyboard" : "Xvfb mouse");
    if (!device) return 1;
    unsigned keycode = 0;
    if (isKey) {
        KeySym sym = XStringToKeysym(argv[i + 1]);
        keycode = sym == NoSymbol ? 0 : XKeysymToKeycode(d, sym);
        if (!keycode) {
            fprintf(stderr, "fake-person: no key for \"%s\"\n", argv[i + 1]);
            return 1;
        }
    }
    int xy[2] = {0, 0};
    if (!isKey) {
        xy[0] = atoi(argv[i + 1]);
        xy[1] = atoi(argv[i + 2]);
    }

    pause_for(after);
    for (long n = 0; n < repeat; ++n) {
        if (n) pause_for(interval);
        double at = monotonic();
        if (isKey) {
            XTestFakeDeviceKeyEvent(d, device, keycode, True, NULL, 0, CurrentTime);
            XTestFakeDeviceKeyEvent(d, device, keycode, False, NULL, 0, CurrentTime);
        } else {
            int to[2] = {xy[0] + (isMove ? (int)(n % 2) : 0), xy[1]};
            XTestFakeDeviceMotionEvent(d, device, False, 0, to, 2, CurrentTime);
            if (isClick) {
                XTestFakeDeviceButtonEvent(d, device, 1, True, NULL, 0, CurrentTime);
                XTestFakeDeviceButtonEvent(d, device, 1, False, NULL, 0, CurrentTime);
            }
        }
        XSync(d, False);
        sent(at);
    }
    XCloseDevice(d, device);
    XCloseDisplay(d);
    return 0;
}
