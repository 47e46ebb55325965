static int unusedInReplyFormatTest = 0;
