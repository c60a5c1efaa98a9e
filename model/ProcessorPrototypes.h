#pragma once

// Registers one prototype of every processor kind with the process-wide
// registry; start-up and the headless agent load call it once, before any
// project is loaded.
void registerProcessorPrototypes();
