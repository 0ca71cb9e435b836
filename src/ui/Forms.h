#pragma once
// Creates the three forms in start-up order and destroys them again.
void createForms();
void destroyForms();
