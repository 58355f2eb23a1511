// Windows only: routes the Windows calls that the platform answers to the platform
// library. Included by platform/win32.h after <windows.h>; program code keeps the
// Windows names, and each call below reaches platform_<name>, which answers from
// the hosts of SCSI_HOSTS or passes the call on to the system (platform/README.md).
// The calls not listed here (GetLastError, GetModuleFileNameA, the console) are the
// system's own.
#pragma once

#ifdef _WIN32

#include <windows.h>

#include <cstdarg>

using va_list_ptr = va_list*;

HANDLE platform_CreateFileA(LPCSTR fileName, DWORD desiredAccess, DWORD shareMode, LPSECURITY_ATTRIBUTES security,
                            DWORD creationDisposition, DWORD flags, HANDLE templateFile);
BOOL platform_CloseHandle(HANDLE handle);
BOOL platform_DeviceIoControl(HANDLE device, DWORD controlCode, LPVOID inBuffer, DWORD inSize, LPVOID outBuffer,
                              DWORD outSize, LPDWORD bytesReturned, LPOVERLAPPED overlapped);

HANDLE platform_CreateEventA(LPSECURITY_ATTRIBUTES security, BOOL manualReset, BOOL initialState, LPCSTR name);
BOOL platform_SetEvent(HANDLE event);
BOOL platform_ResetEvent(HANDLE event);
DWORD platform_WaitForSingleObject(HANDLE handle, DWORD milliseconds);

HMODULE platform_LoadLibraryA(LPCSTR fileName);
FARPROC platform_GetProcAddress(HMODULE module, LPCSTR procName);
BOOL platform_FreeLibrary(HMODULE module);

LSTATUS platform_RegOpenKeyExA(HKEY key, LPCSTR subKey, DWORD options, REGSAM desired, PHKEY result);
LSTATUS platform_RegEnumKeyExA(HKEY key, DWORD index, LPSTR name, LPDWORD nameSize, LPDWORD reserved, LPSTR className,
                               LPDWORD classSize, PFILETIME lastWriteTime);
LSTATUS platform_RegQueryValueExA(HKEY key, LPCSTR valueName, LPDWORD reserved, LPDWORD type, BYTE* data,
                                  LPDWORD dataSize);
LSTATUS platform_RegSetValueExA(HKEY key, LPCSTR valueName, DWORD reserved, DWORD type, const BYTE* data,
                                DWORD dataSize);
LSTATUS platform_RegCloseKey(HKEY key);

BOOL platform_GetVersionExA(LPOSVERSIONINFOA info);
DWORD platform_FormatMessageA(DWORD flags, LPCVOID source, DWORD messageId, DWORD languageId, LPSTR buffer, DWORD size,
                              va_list_ptr arguments);

void platform_Sleep(DWORD milliseconds);
DWORD platform_GetTickCount();
BOOL platform_Beep(DWORD frequency, DWORD duration);

// The system-side file of the platform (windows_system.cpp) defines
// PLATFORM_SYSTEM_SIDE and so reaches the system's functions by these names.
#ifndef PLATFORM_SYSTEM_SIDE
#define CreateFileA platform_CreateFileA
#define CloseHandle platform_CloseHandle
#define DeviceIoControl platform_DeviceIoControl
#define CreateEventA platform_CreateEventA
#define SetEvent platform_SetEvent
#define ResetEvent platform_ResetEvent
#define WaitForSingleObject platform_WaitForSingleObject
#define LoadLibraryA platform_LoadLibraryA
#define GetProcAddress platform_GetProcAddress
#define FreeLibrary platform_FreeLibrary
#define RegOpenKeyExA platform_RegOpenKeyExA
#define RegEnumKeyExA platform_RegEnumKeyExA
#define RegQueryValueExA platform_RegQueryValueExA
#define RegSetValueExA platform_RegSetValueExA
#define RegCloseKey platform_RegCloseKey
#define GetVersionExA platform_GetVersionExA
#define FormatMessageA platform_FormatMessageA
#define Sleep platform_Sleep
#define GetTickCount platform_GetTickCount
#define Beep platform_Beep
#endif

#endif  // _WIN32
