// Lets a test put its own wave-out functions behind WaveOutOutput, to drive a device that fails
// or goes away mid-stream. Not for production use.
#pragma once

#include <windows.h>

#include <mmsystem.h>

struct WaveOutApi {
    MMRESULT(WINAPI* open)(LPHWAVEOUT, UINT, LPCWAVEFORMATEX, DWORD_PTR, DWORD_PTR, DWORD);
    MMRESULT(WINAPI* prepare)(HWAVEOUT, LPWAVEHDR, UINT);
    MMRESULT(WINAPI* unprepare)(HWAVEOUT, LPWAVEHDR, UINT);
    MMRESULT(WINAPI* write)(HWAVEOUT, LPWAVEHDR, UINT);
    MMRESULT(WINAPI* reset)(HWAVEOUT);
    MMRESULT(WINAPI* close)(HWAVEOUT);
};

// A null table restores the system's functions.
void SetWaveOutApiForTesting(const WaveOutApi* api);
