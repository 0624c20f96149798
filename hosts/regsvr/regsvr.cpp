// regsvr: registers or unregisters an in-process COM server through its own exports.
//   regsvr [-u] MODULE
#include <windows.h>
#include <objbase.h>

#include <stdio.h>

#include <string>

#include "command_line.h"

namespace {

// Both DllRegisterServer and DllUnregisterServer have this shape: no arguments, an HRESULT back,
// the standard calling convention.
typedef HRESULT(STDAPICALLTYPE* ServerEntry)();

}  // namespace

int main(int argc, char** argv) {
  bool unregister = false;
  std::string modulePath;
  CommandLine line("regsvr",
                   "Loads the module and calls its DllRegisterServer, or with -u its "
                   "DllUnregisterServer.",
                   {option::text("MODULE", "MODULE", &modulePath, ""),
                    option::flag("--unregister", &unregister, "call DllUnregisterServer").alias('u')});
  // A non-negative result means the command line has already settled the exit code, so main
  // returns it at once.
  if (int exit = line.handle(argc, argv); exit >= 0) return exit;
  const char* path = modulePath.c_str();

  const char* entryName = unregister ? "DllUnregisterServer" : "DllRegisterServer";
  // The result is kept so that CoUninitialize runs only after a successful CoInitialize, which
  // includes S_FALSE when COM was already set up on this thread.
  HRESULT initialised = CoInitialize(nullptr);
  HMODULE module = LoadLibraryA(path);
  if (!module) {
    fprintf(stderr, "regsvr: cannot load %s (error %lu)\n", path, GetLastError());
    if (SUCCEEDED(initialised)) CoUninitialize();
    return 1;
  }
  // The cast through void* turns the generic function pointer into the entry's type.
  auto entry = reinterpret_cast<ServerEntry>(reinterpret_cast<void*>(GetProcAddress(module, entryName)));
  int status = 1;
  if (!entry) {
    fprintf(stderr, "regsvr: %s has no %s\n", path, entryName);
  } else {
    HRESULT result = entry();
    // Only S_OK counts as success; any other code, even another success code, is printed in hex
    // and gives exit status 1.
    if (result == S_OK) {
      printf("regsvr: %s in %s succeeded\n", entryName, path);
      status = 0;
    } else {
      fprintf(stderr, "regsvr: %s in %s failed (0x%08lX)\n", entryName, path,
              static_cast<unsigned long>(result));
    }
  }
  FreeLibrary(module);
  if (SUCCEEDED(initialised)) CoUninitialize();
  return status;
}
