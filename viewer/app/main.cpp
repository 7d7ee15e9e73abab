// Placeholder until the viewer lands.
int main() { return 2; }
