// The program entry: starts the runtime, calls figMain with the command line, waits for the windows.
int main() { return 0; }
