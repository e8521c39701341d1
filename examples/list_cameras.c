/* Lists the attached cameras with their identifiers and resolutions. */
#include <stdio.h>

#include "kestrio.h"

int main(void)
{
    /* Kestrio_Enum fills the array, which has room for KESTRIO_MAX records, and returns how many
       cameras it found. */
    KestrioEnumRecord cameras[KESTRIO_MAX];
    unsigned count = Kestrio_Enum(cameras);

    printf("%u camera%s (library %s)\n", count, count == 1 ? "" : "s", Kestrio_Version());
    for (unsigned i = 0; i < count; ++i) {
        const ModelRecord *model = cameras[i].model;
        printf("%u: %s  %s  flags 0x%x\n", i, cameras[i].displayName, cameras[i].id, (unsigned)model->flags);
        /* Each model lists previewCount resolutions. */
        for (unsigned r = 0; r < model->previewCount; ++r)
            printf("     %u x %u\n", (unsigned)model->resolution[r].width, (unsigned)model->resolution[r].height);
    }
    return 0;
}
