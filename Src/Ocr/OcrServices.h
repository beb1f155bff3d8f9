#pragma once
// What the application core uses of the recognition.

// Frees the offline OCR engine and its library; safe when nothing is loaded.
void releasePpOcrRuntime();
