/* A dense switch of ten cases, compiled to a jump table, shared by the
 * compiled test programs: the program defines DENSE_SWITCH_NAME (the
 * function's name) and DENSE_SWITCH_HIGH (the label of the third case from
 * the end; the labels below it are 0 to 6), and has a u32 s_sum. */
int DENSE_SWITCH_NAME(int c)
{
    switch (c) {
    case 0: return 17;
    case 1: return c * 3 + 1;
    case 2: return -5;
    case 3: return (int)(s_sum & 0xFF);
    case 4: return c << 4;
    case 5: return 1000;
    case 6: return c - 99;
    case DENSE_SWITCH_HIGH: return 12345;
    case DENSE_SWITCH_HIGH + 1: return (int)(s_sum >> 24);
    case DENSE_SWITCH_HIGH + 2: return 7;
    default: return -1;
    }
}
