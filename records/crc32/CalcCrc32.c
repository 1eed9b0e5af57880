/* The station's CRC-32 library: the standard CRC-32 (polynomial 0xEDB88320
 * reflected, initial value and final inversion 0xFFFFFFFF), as zlib computes
 * it. "123456789" gives 0xCBF43926. Loaded at run time from the program's
 * folder; every file record and every CRC-protected unit frame uses it. */
#include <zlib.h>

__attribute__((visibility("default"))) void CalcCrc32(const void* data, unsigned int length, unsigned int* crc)
{
    *crc = (unsigned int)crc32(0UL, (const Bytef*)data, (uInt)length);
}
