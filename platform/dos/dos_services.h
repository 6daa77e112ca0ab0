// The numbers of MS-DOS and of the BIOS that the DOS layer and the test and bench tools under
// DOS call by: INT 21h functions, the program segment prefix, the vectors we set, the BIOS
// keyboard. Plain #defines, so that assembly includes them as C++ does.
#pragma once

#define DOS_INT 0x21  // the DOS services; the function in AH

// INT 21h function numbers (AH).
#define DOS_PUTCHAR 0x02     // DL = the character, to standard output
#define DOS_READ_KEY 0x07    // AL = the key, without echo and without Ctrl-C checking; waits
#define DOS_KEY_READY 0x0B   // AL = DOS_KEY_IS_READY when a key is waiting, 00h if not
#define DOS_SET_VECTOR 0x25  // AL = the vector, DS:DX = its new address
#define DOS_GET_VECTOR 0x35  // AL = the vector; ES:BX = its address
#define DOS_CREATE 0x3C      // CX = attributes, DS:DX = ASCIZ name; AX = handle
#define DOS_OPEN 0x3D        // AL = access, DS:DX = ASCIZ name; AX = handle
#define DOS_CLOSE 0x3E       // BX = handle
#define DOS_READ 0x3F        // BX = handle, CX = count, DS:DX = buffer; AX = bytes read
#define DOS_WRITE 0x40       // BX = handle, CX = count, DS:DX = buffer; AX = bytes written
#define DOS_IOCTL 0x44
#define DOS_ALLOCATE 0x48      // BX = paragraphs; AX = segment, or BX = the largest free
#define DOS_FREE 0x49          // ES = the block's segment
#define DOS_RESIZE_BLOCK 0x4A  // ES = the block's segment, BX = paragraphs
#define DOS_EXEC 0x4B          // AL 0: load and run
#define DOS_EXIT 0x4C          // AL = exit status
#define DOS_EXIT_STATUS 0x4D   // AL = the last child's exit status, AH how it ended

#define DOS_KEY_IS_READY 0xFF       // AL of function 0Bh when a key is waiting
#define DOS_IOCTL_GET_INFO 0x00     // AL of function 44h: device information in DX
#define DOS_INFO_IS_DEVICE 0x80     // bit 7 of the device information
#define DOS_INFO_CONSOLE_INPUT 0x01 // bit 0 of a device's: the console's input
#define DOS_OPEN_READ 0x00          // AL of function 3Dh
#define DOS_ATTR_NORMAL 0x00        // CX of function 3Ch

#define DOS_STDIN 0
#define DOS_STDOUT 1
#define DOS_STDERR 2

#define DOS_ERROR_FAIL_ON_INT24 83  // the error of a call whose critical error was failed
#define CRITICAL_ERROR_FAIL 3       // INT 24h's answer in AL: fail the DOS call

// The program segment prefix of a .COM (CS = DS = ES = SS = the PSP on entry).
#define PSP_MEMORY_END 0x02    // word: the segment just past the memory block DOS gave us
#define PSP_TERMINATE 0x0A     // dword: the INT 22h address DOS goes to when we have ended
#define PSP_ENVIRONMENT 0x2C   // word: the segment of the environment block
#define PSP_FCB1 0x5C          // the first file control block, which EXEC passes on
#define PSP_FCB2 0x6C          // and the second
#define PSP_COMMAND_TAIL 0x80  // byte: the command tail's length, its CR not counted
#define PSP_COMMAND_TEXT 0x81  // the command tail's text, ended by CR

// Interrupt vectors.
#define VECTOR_DIVIDE_ERROR 0x00
#define VECTOR_TERMINATE 0x22
#define VECTOR_CTRL_BREAK 0x23
#define VECTOR_CRITICAL_ERROR 0x24

// INT 16h, the BIOS keyboard (AH).
#define BIOS_KEYBOARD_INT 0x16
#define BIOS_READ_KEY 0x00   // AX = scan code << 8 | character; waits
#define BIOS_KEY_READY 0x01  // ZF clear when a key is waiting
