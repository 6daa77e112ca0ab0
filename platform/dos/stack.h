// Where the stack starts, shared by crt0.S and the divide-error entry.
#pragma once

// The top dword of the segment, not SP 0: gcc adjusts ESP in 32 bits (addl $8, %esp), and at
// SP 0 the last pop of a call would carry into ESP's high half, out of the segment.
#define STACK_TOP 0xFFFC
