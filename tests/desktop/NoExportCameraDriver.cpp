// A library named like a camera driver that lacks the driver's export.

extern "C" __attribute__((visibility("default"))) int SomethingElse() {
  return 1;
}
