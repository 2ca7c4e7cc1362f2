#pragma once
// The plain C interface between the helper and its text recogniser module (a shared library of
// our own that links Tesseract, loaded on the first recognition). Nothing allocated on one side
// is freed on the other and no C++ type or exception crosses: the module is built against the
// shared C++ runtime, the helper may carry its own.

#include <stddef.h>
#include <stdint.h>

extern "C" {

#define ZORVAT_TEXT_RECOGNIZER_MODULE_ABI 1u
#define ZORVAT_TEXT_RECOGNIZER_MODULE_SYMBOL "zorvat_text_recognizer_module"

// One recognised line: its UTF-8 text (not terminated), its box in pixels of the image (origin
// at the top-left pixel, y downwards) and the engine's confidence from 0 to 100.
typedef void (*ZorvatTextLineSink)(void* context, const char* text, size_t textBytes, int left, int top, int width,
                                   int height, float confidence);

typedef struct ZorvatTextRecognizerModule {
  uint32_t abiVersion;
  // An engine for the language data in dataPath ("eng"); null on failure, with a message in
  // error (always terminated).
  void* (*openEngine)(const char* dataPath, const char* language, char* error, size_t errorSize);
  // Recognises tightly packed or padded RGBA rows (bytes R, G, B, A); calls sink once per line
  // in reading order. 0 on success; otherwise a message in error.
  int (*recognize)(void* engine, const uint8_t* rgba, int width, int height, int bytesPerLine, int pixelsPerInch,
                   ZorvatTextLineSink sink, void* context, char* error, size_t errorSize);
  void (*closeEngine)(void* engine);
} ZorvatTextRecognizerModule;

// The module's one exported symbol.
typedef const ZorvatTextRecognizerModule* (*ZorvatTextRecognizerModuleEntry)(void);

}  // extern "C"
