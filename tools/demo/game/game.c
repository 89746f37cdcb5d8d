/* The demo release's game client: a small Windows program that opens a window titled after the
 * game, shows the arguments it was started with, and writes its command line to the file named by
 * VORNHOLD_DEMO_ARGS_FILE (a Unix path, reached through the Z: drive), so that a test can read what
 * the launcher passed. With VORNHOLD_DEMO_EXIT_AFTER_MS set it closes itself after that long.
 *
 * Build: x86_64-w64-mingw32-gcc -municode -mwindows -O2 -o Game.exe game.c */
/* windows.h first: the other Windows headers build on its types. */
/* clang-format off */
#include <windows.h>
#include <shellapi.h>
/* clang-format on */
#include <stdio.h>
#include <stdlib.h>
#include <wchar.h>

#define EXIT_TIMER 1

static wchar_t* shown_text;

/* L"Z:" followed by the Unix path with every "/" turned into "\". */
static wchar_t* windows_path_of(const wchar_t* unix_path) {
  size_t n = wcslen(unix_path);
  wchar_t* path = calloc(n + 3, sizeof(wchar_t));
  if (!path) return NULL;
  path[0] = L'Z';
  path[1] = L':';
  for (size_t i = 0; i < n; ++i) path[i + 2] = unix_path[i] == L'/' ? L'\\' : unix_path[i];
  return path;
}

static void write_utf8(FILE* file, const wchar_t* text) {
  int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, NULL, 0, NULL, NULL);
  if (size <= 0) return;
  char* bytes = malloc((size_t)size);
  if (!bytes) return;
  WideCharToMultiByte(CP_UTF8, 0, text, -1, bytes, size, NULL, NULL);
  fputs(bytes, file);
  free(bytes);
}

/* One line "cmdline: ..." with the command line as Windows hands it over, then one line
 * "arg: ..." per argument after the program's own name. Written to a temporary name and renamed,
 * so a reader never sees half a file. */
static void record_arguments(const wchar_t* command_line, wchar_t** argv, int argc) {
  const wchar_t* target = _wgetenv(L"VORNHOLD_DEMO_ARGS_FILE");
  if (!target || !*target) return;
  wchar_t* path = windows_path_of(target);
  if (!path) return;
  size_t n = wcslen(path);
  wchar_t* temporary = calloc(n + 5, sizeof(wchar_t));
  if (!temporary) {
    free(path);
    return;
  }
  wcscpy(temporary, path);
  wcscat(temporary, L".tmp");
  FILE* file = _wfopen(temporary, L"wb");
  if (file) {
    fputs("cmdline: ", file);
    write_utf8(file, command_line);
    fputs("\n", file);
    for (int i = 1; i < argc; ++i) {
      fputs("arg: ", file);
      write_utf8(file, argv[i]);
      fputs("\n", file);
    }
    fclose(file);
    MoveFileExW(temporary, path, MOVEFILE_REPLACE_EXISTING);
  }
  free(temporary);
  free(path);
}

/* The window's text: a heading, then each argument on a line of its own. */
static wchar_t* describe_arguments(wchar_t** argv, int argc) {
  static const wchar_t heading[] = L"Vornhold demo client\r\n\r\nStarted with:\r\n";
  size_t size = wcslen(heading) + 32;
  for (int i = 1; i < argc; ++i) size += wcslen(argv[i]) + 2;
  wchar_t* text = calloc(size, sizeof(wchar_t));
  if (!text) return NULL;
  wcscpy(text, heading);
  if (argc < 2) wcscat(text, L"(no arguments: offline)\r\n");
  for (int i = 1; i < argc; ++i) {
    wcscat(text, argv[i]);
    wcscat(text, L"\r\n");
  }
  return text;
}

static LRESULT CALLBACK window_procedure(HWND window, UINT message, WPARAM w, LPARAM l) {
  switch (message) {
    case WM_CREATE: {
      /* A read-only multi-line edit control wraps the long ticket text at the window's edge. */
      HWND text = CreateWindowExW(0, L"EDIT", shown_text ? shown_text : L"",
                                  WS_CHILD | WS_VISIBLE | WS_VSCROLL | ES_MULTILINE | ES_READONLY,
                                  0, 0, 0, 0, window, (HMENU)1, NULL, NULL);
      SendMessageW(text, WM_SETFONT, (WPARAM)GetStockObject(DEFAULT_GUI_FONT), TRUE);
      return 0;
    }
    case WM_SIZE:
      MoveWindow(GetDlgItem(window, 1), 8, 8, LOWORD(l) - 16, HIWORD(l) - 16, TRUE);
      return 0;
    case WM_TIMER:
      if (w == EXIT_TIMER) DestroyWindow(window);
      return 0;
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
  }
  return DefWindowProcW(window, message, w, l);
}

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE previous, PWSTR arguments, int show) {
  (void)previous;
  (void)arguments;
  int argc = 0;
  const wchar_t* command_line = GetCommandLineW();
  wchar_t** argv = CommandLineToArgvW(command_line, &argc);
  if (!argv) return 1;
  record_arguments(command_line, argv, argc);
  shown_text = describe_arguments(argv, argc);

  WNDCLASSW window_class = {0};
  window_class.lpfnWndProc = window_procedure;
  window_class.hInstance = instance;
  window_class.hCursor = LoadCursor(NULL, IDC_ARROW);
  window_class.hbrBackground = (HBRUSH)(COLOR_WINDOW + 1);
  window_class.lpszClassName = L"VornholdDemoClient";
  if (!RegisterClassW(&window_class)) return 1;
  HWND window = CreateWindowExW(0, window_class.lpszClassName, L"Vornhold", WS_OVERLAPPEDWINDOW,
                                CW_USEDEFAULT, CW_USEDEFAULT, 720, 420, NULL, NULL, instance, NULL);
  if (!window) return 1;
  const wchar_t* exit_after = _wgetenv(L"VORNHOLD_DEMO_EXIT_AFTER_MS");
  if (exit_after && *exit_after)
    SetTimer(window, EXIT_TIMER, (UINT)wcstoul(exit_after, NULL, 10), NULL);
  ShowWindow(window, show);
  UpdateWindow(window);

  MSG message;
  while (GetMessageW(&message, NULL, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  free(shown_text);
  LocalFree(argv);
  return 0;
}
