// The program's end in order, which crt0.S calls with main's result, with C linkage for it.
#pragma once

extern "C" {

// Exit handlers, the console flushed, function 4Ch with the status.
__attribute__((noreturn)) void dos_terminate(int status);

}  // extern "C"
