#pragma once
// What the rest of the program uses of the recognition.
#include <cstdint>

#include "Ocr/OcrResult.h"

// Recognises the text of a BGRA image (rows top-down, width * 4 bytes each) with the engines in the order the
// "ocrEngine" setting asks, falling back to the other one on a retryable failure. Blocks; call from a worker.
OcrResult recognizeText(int32_t width, int32_t height, const uint8_t* pixels);

// Frees the offline OCR engine and its library; safe when nothing is loaded.
void releasePpOcrRuntime();
