#pragma once
// Checks for new releases of the program and of the Dorn plug-in.

// Runs the due checks (program and plug-in) and stores their days first. UI thread.
void runScheduledUpdateChecks();
