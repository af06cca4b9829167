// Placeholder entry point until the process shell lands.
int main() { return 0; }
