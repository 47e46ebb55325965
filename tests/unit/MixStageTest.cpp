static int unusedInMixStageTest = 0;
