#pragma once

// The program's four windows, created once in this order and freed at the end:
// fmVELDRA (the main window), fmBar, fmSetLang, fmAbout.
void CreateApplicationForms();
void FreeApplicationForms();
