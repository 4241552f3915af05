// The qir executable. Everything it does starts in the command line's entry.
int main(int argc, char** argv) {
  (void)argc;
  (void)argv;
  return 0;
}
