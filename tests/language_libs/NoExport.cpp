// A library in the language libraries' name pattern without GetLanguageName.
extern "C" __attribute__((visibility("default"))) int GetSomethingElse() { return 1; }
