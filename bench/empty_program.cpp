// The floor for start-up under Wine: a Windows console program that only starts and exits.
int wmain() { return 0; }
