#include "ControlsTestSupport.h"

// Registers the GUI runtime for every controls test in this executable.
static auto* const controlsGuiEnvironment = ::testing::AddGlobalTestEnvironment (new controls_test::GuiEnvironment());
