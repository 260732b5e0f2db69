/* Compiles the GenTL declarations as C and checks a few fixed values. */
#include <GenTL.h>
#include <stdio.h>

/* The do/while makes the macro one statement, so it is safe before an else. Its return leaves main
   with 1 at the first failure, and later checks do not run. */
#define CHECK(cond)                                  \
  do {                                               \
    if (!(cond)) {                                   \
      fprintf(stderr, "check failed: %s\n", #cond); \
      return 1;                                      \
    }                                                \
  } while (0)

int main(void) {
  PGCInitLib init = 0;
  PDSGetBufferPartInfo partInfo = 0;
  EVENT_NEW_BUFFER_DATA data;
  (void)init;
  (void)partInfo;
  /* Two pointers without padding: 16 bytes with 8-byte pointers, 8 with 4-byte ones. */
  CHECK(sizeof(data) == 2 * sizeof(void *));
  CHECK(sizeof(GC_ERROR) == 4 && sizeof(bool8_t) == 1);
  CHECK(GC_ERR_ERROR == -1001 && GC_ERR_BUSY == -1022 && GC_ERR_CUSTOM_ID == -10000);
  CHECK(DEVICE_ACCESS_EXCLUSIVE == 4 && EVENT_MODULE == 5);
  CHECK(GENTL_INFINITE == 0xFFFFFFFFFFFFFFFFULL);
  return 0;
}
