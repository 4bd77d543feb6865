#include "uMorvika.h"
