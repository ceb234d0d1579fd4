// SPDX-License-Identifier: GPL-2.0
/*
 * symwatch_target: a test-only module that exports a GPL-only data symbol and
 * writes it on demand, so that the watchpoint module has something to watch
 * that only the test touches.
 *
 *   value      (0644)  read: the current value; write: one 8-byte store
 *   poke_byte  (0200)  write N: store one byte at byte offset N (0..7)
 */

#include <linux/module.h>
#include <linux/kernel.h>
#include <linux/moduleparam.h>
#include <linux/sysfs.h>

u64 symwatch_target_value __aligned(8);
EXPORT_SYMBOL_GPL(symwatch_target_value);

static noinline void symwatch_target_store(u64 val)
{
	WRITE_ONCE(symwatch_target_value, val);
}

static noinline void symwatch_target_poke(unsigned int offset)
{
	u8 *bytes = (u8 *)&symwatch_target_value;

	WRITE_ONCE(bytes[offset], (u8)(READ_ONCE(bytes[offset]) + 1));
}

static int value_set(const char *val, const struct kernel_param *kp)
{
	u64 v;
	int err = kstrtou64(val, 0, &v);

	if (err)
		return err;
	symwatch_target_store(v);
	return 0;
}

static int value_get(char *buf, const struct kernel_param *kp)
{
	return sysfs_emit(buf, "%llu\n", READ_ONCE(symwatch_target_value));
}

static const struct kernel_param_ops value_ops = {
	.set = value_set,
	.get = value_get,
};
module_param_cb(value, &value_ops, NULL, 0644);
MODULE_PARM_DESC(value, "The watched value: reading reads it, writing stores it");

static int poke_byte_set(const char *val, const struct kernel_param *kp)
{
	unsigned int offset;
	int err = kstrtouint(val, 0, &offset);

	if (err)
		return err;
	if (offset >= sizeof(symwatch_target_value))
		return -EINVAL;
	symwatch_target_poke(offset);
	return 0;
}

static const struct kernel_param_ops poke_byte_ops = {
	.set = poke_byte_set,
};
module_param_cb(poke_byte, &poke_byte_ops, NULL, 0200);
MODULE_PARM_DESC(poke_byte, "Increment the byte of the value at this offset");

MODULE_LICENSE("GPL");
MODULE_DESCRIPTION("Test target for symwatch: a GPL-only exported value written on demand");
