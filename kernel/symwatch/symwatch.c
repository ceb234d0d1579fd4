// SPDX-License-Identifier: GPL-2.0
/*
 * symwatch: log every write to a kernel data symbol.
 *
 * At load a hardware write watchpoint goes on the first four bytes of the
 * symbol named by the ksym parameter, on every CPU.  Each write then logs the
 * symbol's name and the stack of whoever wrote it.
 */

#include <linux/module.h>
#include <linux/kernel.h>
#include <linux/init.h>
#include <linux/kallsyms.h>
#include <linux/perf_event.h>
#include <linux/hw_breakpoint.h>
#include <linux/err.h>

static struct perf_event * __percpu *sample_hbp;

static char ksym_name[KSYM_NAME_LEN] = "jiffies";
module_param_string(ksym, ksym_name, KSYM_NAME_LEN, 0444);
MODULE_PARM_DESC(ksym,
		 "Kernel symbol to monitor; this module will report any write operations on the kernel symbol");

static void sample_hbp_handler(struct perf_event *bp,
			       struct perf_sample_data *data,
			       struct pt_regs *regs)
{
	printk(KERN_INFO "%s value is changed\n", ksym_name);
	dump_stack();
	printk(KERN_INFO "Dump stack from sample_hbp_handler\n");
}

static int __init hw_break_module_init(void)
{
	struct perf_event_attr attr;
	void *addr;
	int ret;

	/* The reference keeps the symbol's owner loaded while we watch it. */
	addr = __symbol_get(ksym_name);
	if (!addr)
		return -ENXIO;

	hw_breakpoint_init(&attr);
	attr.bp_addr = (unsigned long)addr;
	attr.bp_len = HW_BREAKPOINT_LEN_4;
	attr.bp_type = HW_BREAKPOINT_W;

	sample_hbp = register_wide_hw_breakpoint(&attr, sample_hbp_handler,
						 NULL);
	/* A per-CPU pointer lives in its own address space on some builds:
	 * only the per-CPU forms of the error helpers may look at it.
	 */
	if (IS_ERR_PCPU(sample_hbp)) {
		ret = PTR_ERR_PCPU(sample_hbp);
		printk(KERN_INFO "Breakpoint registration failed\n");
		__symbol_put(ksym_name);
		return ret;
	}

	printk(KERN_INFO "HW Breakpoint for %s write installed\n", ksym_name);
	return 0;
}

static void __exit hw_break_module_exit(void)
{
	unregister_wide_hw_breakpoint(sample_hbp);
	__symbol_put(ksym_name);
	printk(KERN_INFO "HW Breakpoint for %s write uninstalled\n", ksym_name);
}

module_init(hw_break_module_init);
module_exit(hw_break_module_exit);
MODULE_LICENSE("GPL");
MODULE_DESCRIPTION("ksym breakpoint");
