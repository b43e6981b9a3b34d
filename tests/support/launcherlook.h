#pragma once

namespace kavlo::test {

// Gives the application the launcher's look as its entry point does: the Fusion style, the two embedded
// fonts and the style sheet from the resources. Stops the test program when a resource is missing.
void applyLauncherLook();

} // namespace kavlo::test
