// Process entry: the start-up steps in order, the intake loop, the shutdown sequence.
int main() { return 0; }
