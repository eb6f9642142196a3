#include "shell/LoadTrackForm.h"

#include <gtest/gtest.h>
