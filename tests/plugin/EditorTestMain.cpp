#include "EditorTestSupport.h"

// Registers the GUI runtime for every editor test in this executable.
static auto* const editorGuiEnvironment = ::testing::AddGlobalTestEnvironment (new editor_test::GuiEnvironment());
