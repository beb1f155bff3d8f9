#include "Ocr/OcrServices.h"

// Link point: the offline OCR engine comes with the recognition.
void releasePpOcrRuntime() {}
