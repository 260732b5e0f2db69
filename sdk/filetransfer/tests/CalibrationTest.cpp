// Flat-field calibration: reference images, DSNU and PRNU data to files and
// to the simulated camera's look-up tables, and every refusal.
#include "SimCamera.h"
#include "TiffFixtures.h"
