static int unusedInMixCommandsTest = 0;
