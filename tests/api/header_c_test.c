/* Proves that the public header compiles as plain C99. */
#include "kestrio.h"

int kestrio_header_c_test(void);

int kestrio_header_c_test(void)
{
    KestrioEnumRecord records[KESTRIO_MAX];
    RECT rect = {0, 0, 16, 16};
    (void)records;
    return (rect.right - rect.left) + (int)sizeof(BITMAPINFOHEADER) + OptionTriggerMode +
           EventImage + (int)(ModelFlagMono & 0) + S_OK;
}
