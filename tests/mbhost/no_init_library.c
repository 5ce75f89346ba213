/* A shared object that is not a driver: it exports no PLC_Init. */
int mbhost_not_a_driver(void)
{
    return 1;
}
