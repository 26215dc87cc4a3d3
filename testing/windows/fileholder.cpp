// Another program that holds a file, for the tests of the Windows system: opens the file
// named by its first argument with the access ("r", "w", "rw"; "rwlock" also locks its first
// 64 KB) and the sharing ("none", "read", "readwrite") of the next two, makes "<file>.held"
// once it has it, and lets go when
// "<file>.release" appears or 30 seconds have passed. Exit status 0, or 1 when the file could
// not be opened.

#include <windows.h>

#include <string>

int wmain(int argc, wchar_t** argv) {
  if (argc != 4) return 2;
  const std::wstring path = argv[1];
  const std::wstring access = argv[2];
  const std::wstring share = argv[3];
  DWORD desired = (access.find(L'r') != std::wstring::npos ? GENERIC_READ : 0) |
                  (access.find(L'w') != std::wstring::npos ? GENERIC_WRITE : 0);
  DWORD sharing = share == L"read"        ? FILE_SHARE_READ
                  : share == L"readwrite" ? FILE_SHARE_READ | FILE_SHARE_WRITE
                                          : 0;
  HANDLE held = CreateFileW(path.c_str(), desired, sharing, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (held == INVALID_HANDLE_VALUE) return 1;
  if (access.ends_with(L"lock") && !LockFile(held, 0, 0, 0x10000, 0)) return 1;
  HANDLE marker = CreateFileW((path + L".held").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  CloseHandle(marker);
  const std::wstring release = path + L".release";
  for (int waited = 0; waited < 3000; ++waited) {
    if (GetFileAttributesW(release.c_str()) != INVALID_FILE_ATTRIBUTES) break;
    Sleep(10);
  }
  CloseHandle(held);
  return 0;
}
