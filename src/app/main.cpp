// The program's entry point; start-up grows here step by step.
int main() { return 0; }
