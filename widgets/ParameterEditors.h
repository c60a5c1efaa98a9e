#pragma once

// Installs this layer's editor widgets as the constructors that
// Parameter::createWidget uses (sliders, check boxes, file and text fields,
// selectors, colour editors and buttons). Run once at start-up, before the
// first editor is asked for.
void installParameterEditors();
