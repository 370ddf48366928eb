/* The start-up floor the start-up benchmark times the door against: a
 * plain C program, linked the usual way, that prints one line and ends. */
#include <stdio.h>

int main(void) {
  fputs("One line from a small C program.\r\n", stdout);
  return 0;
}
